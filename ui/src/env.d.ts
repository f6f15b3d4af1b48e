// Style sheets are imported for their side effect: esbuild gathers them into the page's one style sheet.
declare module '*.css';
