// Bundles the page into one script and one style sheet with content-hashed names and writes the index
// document that names them. `node build.mjs [--outdir DIR]`; DIR defaults to dist/ beside this file.
//
// The program's build runs this from a copy of the page's package files in the build tree, where src/ is a
// link to the sources and node_modules/ is the build tree's own; links are kept as they are, so modules resolve
// from the build tree and not from beside the real sources.

import { mkdir, rm, writeFile } from 'node:fs/promises';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import * as esbuild from 'esbuild';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.join(here, 'package.json'));

// The page's two type faces, as variable fonts, in the character subsets the page ships. Each subset is a file
// of its own that the browser fetches only once the page draws a character of its range; the ranges come from
// the font's own package so that they always match its files.
const FONTS = [
  {
    family: 'Inter',
    fontPackage: '@fontsource-variable/inter',
    subsets: ['cyrillic-ext', 'cyrillic', 'greek-ext', 'greek', 'latin-ext', 'latin', 'vietnamese'],
  },
  {
    family: 'JetBrains Mono',
    fontPackage: '@fontsource-variable/jetbrains-mono',
    subsets: ['cyrillic', 'greek', 'latin-ext', 'latin', 'vietnamese'],
  },
];

function fontFaces() {
  return FONTS.flatMap(({ family, fontPackage, subsets }) => {
    const ranges = require(`${fontPackage}/unicode.json`);
    const stem = fontPackage.slice(fontPackage.indexOf('/') + 1);
    return subsets.map((subset) => {
      if (!ranges[subset]) throw new Error(`${fontPackage} has no ${subset} subset`);
      return `@font-face {
  font-family: '${family}';
  font-style: normal;
  font-display: swap;
  font-weight: 100 900;
  src: url('${fontPackage}/files/${stem}-${subset}-wght-normal.woff2') format('woff2-variations');
  unicode-range: ${ranges[subset]};
}
`;
    });
  }).join('\n');
}

// The page imports "virtual:fonts.css" for the faces above; their font files resolve from this folder's packages.
const fontsPlugin = {
  name: 'fonts',
  setup(build) {
    build.onResolve({ filter: /^virtual:fonts\.css$/ }, (args) => ({ path: args.path, namespace: 'fonts' }));
    build.onLoad({ filter: /.*/, namespace: 'fonts' }, () => ({ contents: fontFaces(), loader: 'css', resolveDir: here }));
  },
};

function outdirFromArgs(args) {
  const at = args.indexOf('--outdir');
  if (at === -1) return path.join(here, 'dist');
  const value = args[at + 1];
  if (!value) throw new Error('--outdir needs a folder');
  return path.resolve(value);
}

function escapeAttribute(text) {
  return text.replace(/&/g, '&amp;').replace(/"/g, '&quot;').replace(/</g, '&lt;');
}

function indexDocument(script, styleSheet) {
  return `<!doctype html>
<html lang="en">
  <head>
    <meta charset="utf-8" />
    <meta name="viewport" content="width=device-width, initial-scale=1" />
    <meta name="color-scheme" content="dark light" />
    <title>Vorn Audio</title>
    <!-- The program has no favicon: an empty one keeps the browser from asking serve mode for one it refuses. -->
    <link rel="icon" href="data:," />
    <link rel="stylesheet" href="/${escapeAttribute(styleSheet)}" />
    <script defer src="/${escapeAttribute(script)}"></script>
  </head>
  <body>
    <div id="root"></div>
  </body>
</html>
`;
}

const outdir = outdirFromArgs(process.argv.slice(2));
await rm(outdir, { recursive: true, force: true });
await mkdir(outdir, { recursive: true });

const result = await esbuild.build({
  absWorkingDir: here,
  entryPoints: { index: 'src/app/main.tsx' },
  entryNames: 'assets/[name]-[hash]',
  assetNames: 'assets/[name]-[hash]',
  outdir,
  bundle: true,
  // A classic deferred script rather than a module: the custom scheme of the window then needs no CORS answer.
  format: 'iife',
  target: ['es2022', 'safari16', 'chrome110'],
  jsx: 'automatic',
  jsxImportSource: 'preact',
  minify: true,
  legalComments: 'none',
  // The page is served as UTF-8 (the window's and serve mode's content types say so), so its texts' curly quotes,
  // dashes and ellipses stay as they are rather than as six-byte escapes.
  charset: 'utf8',
  preserveSymlinks: true,
  metafile: true,
  logLevel: 'warning',
  // The style sheet names the fonts; each becomes a file of its own beside it.
  loader: { '.woff2': 'file' },
  plugins: [fontsPlugin],
});

const outputs = Object.keys(result.metafile.outputs).map((file) => path.relative(outdir, path.resolve(here, file)));
const scripts = outputs.filter((file) => /^assets\/index-[A-Za-z0-9]+\.js$/.test(file));
const styleSheets = outputs.filter((file) => /^assets\/index-[A-Za-z0-9]+\.css$/.test(file));
const fonts = outputs.filter((file) => /^assets\/(inter|jetbrains-mono)-[a-z-]+-wght-normal-[A-Za-z0-9]+\.woff2$/.test(file));
if (scripts.length !== 1 || styleSheets.length !== 1 || fonts.length !== outputs.length - 2) {
  throw new Error(`expected one script, one style sheet and the fonts, got: ${outputs.join(', ')}`);
}
await writeFile(path.join(outdir, 'index.html'), indexDocument(scripts[0], styleSheets[0]));
