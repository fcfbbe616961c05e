// Entry of the page bundle.
import '../styles.css';
import { createHost } from './bridge.js';
import { channelInfo } from './channels.js';
import { startPage } from './page.js';

// Fixed by the build (see vite.config.js).
const RELEASE_CHANNEL = __LOCKMERE_RELEASE_CHANNEL__;

function start() {
  startPage({ doc: document, host: createHost(window), channel: channelInfo(RELEASE_CHANNEL) });
}

if (document.readyState === 'loading') {
  document.addEventListener('DOMContentLoaded', start, { once: true });
} else {
  start();
}
