import { defineConfig } from 'vite';
import { CHANNELS, DEFAULT_CHANNEL } from './src/channels.js';

// The release channel is fixed into the bundle when the page is built.
const channel = process.env.LOCKMERE_RELEASE_CHANNEL || DEFAULT_CHANNEL;
if (!Object.prototype.hasOwnProperty.call(CHANNELS, channel)) {
  throw new Error(
    `LOCKMERE_RELEASE_CHANNEL "${channel}" is not one of: ${Object.keys(CHANNELS).join(', ')}`,
  );
}

export default defineConfig({
  base: '/',
  publicDir: false,
  define: {
    __LOCKMERE_RELEASE_CHANNEL__: JSON.stringify(channel),
  },
  build: {
    outDir: 'dist',
    // Everything becomes a file of its own: the security policy allows no
    // inline code, styles or data addresses.
    assetsInlineLimit: 0,
    cssCodeSplit: false,
    modulePreload: { polyfill: false },
    target: 'es2020',
    rollupOptions: {
      output: { inlineDynamicImports: true },
    },
  },
  test: {
    environment: 'jsdom',
    include: ['tests/**/*.test.js'],
  },
});
