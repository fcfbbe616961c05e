// Closing the window ends the program at once.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { alive, startApp } from './harness.mjs';

test('closing the window ends the process', async () => {
  const app = await startApp();
  try {
    const pid = app.appPid();
    assert.ok(alive(pid));
    app.closeWindow();
    await app.waitFor(() => !alive(pid), 'the process to end', 3000, 20);
  } finally {
    await app.stop();
  }
});
