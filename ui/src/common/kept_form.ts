// A screen's form for one folder, kept in the page's model: what the user chose or typed is there again after a
// visit to another screen, where state of the screen's own would start afresh each time it is shown. The key names
// the screen and the folder, and whatever else starts the form afresh (a zip's folder is not the folder itself). A
// destination is kept only when the user chose it: the default one is asked for again, so a default changed in
// Settings meanwhile is the one shown.

import { useEffect, useState } from 'preact/hooks';

// The form as the screen left it under `key`, read once when the screen is shown; undefined the first time, and
// while there is no folder (a null key).
export function useLeftForm<T>(forms: Map<string, unknown>, key: string | null): T | undefined {
  const [left] = useState(() => (key === null ? undefined : (forms.get(key) as T | undefined)));
  return left;
}

// Keeps `form` under `key` whenever it changes; nothing while there is no folder.
export function useKeepForm<T>(forms: Map<string, unknown>, key: string | null, form: T): void {
  const text = JSON.stringify(form);
  useEffect(() => {
    if (key !== null) forms.set(key, form);
  }, [forms, key, text]);
}

// Where a kept form's work goes: the destination shown (the user's pick, or the default asked for) and the user's own
// pick, the only one to keep; `kept` is the pick the form was left with.
export function useDestination(kept: string | null) {
  const [destination, setDestination] = useState<string | null>(kept);
  const [chosen, setChosen] = useState<string | null>(kept);
  const choose = (path: string) => {
    setDestination(path);
    setChosen(path);
  };
  // A new folder: nothing shown and nothing chosen until its default is known.
  const clear = () => {
    setDestination(null);
    setChosen(null);
  };
  return { destination, setDestination, chosen, choose, clear };
}
