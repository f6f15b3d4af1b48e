// Unit tests of the page's logic, run in Node. The build tree reaches src/ and tests/ through links, so
// modules resolve from the link (and the build tree's node_modules), not from the real folders.
import { defineConfig } from 'vitest/config';

export default defineConfig({
  resolve: { preserveSymlinks: true },
  test: {
    include: ['tests/**/*.test.ts'],
    environment: 'node',
  },
});
