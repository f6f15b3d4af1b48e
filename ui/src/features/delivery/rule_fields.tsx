// The controls the rule editor is built from: a number box that keeps what was typed, a row of toggle chips and
// a labelled check box.

import { useEffect, useState } from 'preact/hooks';
import { boxNumber } from './spec_edit';

export function NumberBox({
  label,
  value,
  onValue,
  unit,
  step = 0.1,
  placeholder = 'Off',
}: {
  label: string;
  value: number | null | undefined;
  onValue: (value: number | null) => void;
  unit?: string;
  step?: number;
  placeholder?: string;
}) {
  const held = value ?? null;
  const whole = Number.isInteger(step);
  const [text, setText] = useState(held === null ? '' : String(held));
  // A value set from elsewhere (a preset, another spec) replaces the text; one the text already means doesn't.
  useEffect(() => {
    if (boxNumber(text, whole) !== held) setText(held === null ? '' : String(held));
  }, [held]);
  // A text box, not a number one: a number box in some browsers takes a decimal comma for a thousands separator
  // and hands over "-15" for "-1,5", which would be kept without a word.
  const unreadable = text.trim() !== '' && boxNumber(text, whole) === null;
  return (
    <label class="field number-field">
      <span>{label}</span>
      <span class="number-box">
        <input
          type="text"
          inputMode={whole ? 'numeric' : 'decimal'}
          placeholder={placeholder}
          value={text}
          aria-invalid={unreadable}
          onInput={(event) => {
            const typed = event.currentTarget.value;
            setText(typed);
            if (typed.trim() === '' || boxNumber(typed, whole) !== null) onValue(boxNumber(typed, whole));
          }}
        />
        {unit ? <span class="unit">{unit}</span> : null}
        {unreadable ? <span class="error-text">{whole ? 'Type a whole number.' : 'Type a number.'}</span> : null}
      </span>
    </label>
  );
}

export function Chips<T extends string | number>({ label, options, chosen, onToggle }: { label: string; options: readonly [T, string][]; chosen: readonly T[]; onToggle: (value: T, on: boolean) => void }) {
  return (
    <div class="chip-row" role="group" aria-label={label}>
      <span class="chip-row-label">{label}</span>
      {options.map(([value, text]) => {
        const on = chosen.includes(value);
        return (
          <button key={String(value)} type="button" class={`toggle-chip${on ? ' on' : ''}`} aria-pressed={on} onClick={() => onToggle(value, !on)}>
            {text}
          </button>
        );
      })}
    </div>
  );
}

export function CheckRow({ label, checked, onChange, disabled = false }: { label: string; checked: boolean; onChange: (on: boolean) => void; disabled?: boolean }) {
  return (
    <label class="check">
      <input type="checkbox" checked={checked} disabled={disabled} onChange={(event) => onChange(event.currentTarget.checked)} />
      <span>{label}</span>
    </label>
  );
}
