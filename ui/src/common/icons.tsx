// Line icons of the side bar, drawn on a 20-unit grid in the text colour.

const PATHS: Record<string, string> = {
  home: 'M3 9.5 10 4l7 5.5V16a1 1 0 0 1-1 1h-4v-5H8v5H4a1 1 0 0 1-1-1z',
  cutdowns: 'M4 5h12M4 10h8M4 15h4',
  prepare: 'M3 6a1 1 0 0 1 1-1h4l2 2h6a1 1 0 0 1 1 1v7a1 1 0 0 1-1 1H4a1 1 0 0 1-1-1z',
  delivery: 'M4 10.5 8 14.5 16 5.5',
  given: 'M6 3h6l3 3v11H6zM12 3v3h3M8.5 11l1.5 1.5 3-3',
  metadata: 'M4 4h7l5 5-7 7-5-5zM7.5 7.5h.01',
  samples: 'M4 13v-2M7 15V7M10 16V4M13 14V8M16 12v-2',
  library: 'M4 4v12M8 4v12M12 4l4 12',
  convert: 'M4 7h10l-3-3M16 13H6l3 3',
  batch: 'M4 5h12v3H4zM4 9.5h12v3H4zM4 14h12v3H4z',
  settings: 'M10 7a3 3 0 1 0 0 6 3 3 0 0 0 0-6zM10 2v3M10 15v3M2 10h3M15 10h3M4.3 4.3l2.1 2.1M13.6 13.6l2.1 2.1M4.3 15.7l2.1-2.1M13.6 6.4l2.1-2.1',
  theme: 'M10 3a7 7 0 1 0 7 7 5 5 0 0 1-7-7z',
  mark: 'M3 10h2M6 6v8M9 3v14M12 6v8M15 8v4',
};

export function Icon({ name }: { name: string }) {
  return (
    <svg class="icon" viewBox="0 0 20 20" width="18" height="18" aria-hidden="true" focusable="false">
      <path d={PATHS[name] ?? ''} fill="none" stroke="currentColor" stroke-width="1.6" stroke-linecap="round" stroke-linejoin="round" />
    </svg>
  );
}
