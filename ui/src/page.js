// Wires the page together once it has loaded.
import { errorText } from './bridge.js';
import { createOperations } from './operations.js';
import { createPasswordControls } from './password.js';
import { createSelection } from './selection.js';
import { createStatus } from './status.js';
import { createUpdates } from './updates.js';

export async function startPage({ doc, host, channel }) {
  const status = createStatus(doc.getElementById('status'), doc.getElementById('status-actions'));
  const selection = createSelection({ doc, host, status });
  const passwords = createPasswordControls({
    doc,
    host,
    status,
    decrypting: selection.decryptMode,
  });
  selection.onModeChange(passwords.refreshStrength);
  const operations = createOperations({ doc, host, status, selection, passwords, channel });
  const updates = createUpdates({ doc, host, status, channel });

  host.invoke('log_diagnostic_session_start').catch(() => {});
  updates.setUpVersionAndButton();
  const automaticCheck = updates.automaticCheck();

  doc.getElementById('website-link').addEventListener('click', async (event) => {
    event.preventDefault();
    try {
      await host.invoke('open_website');
    } catch (error) {
      status.error(`Error opening website: ${errorText(error)}`);
    }
  });
  selection.attachControls();
  operations.attach();
  updates.attach();
  doc.getElementById('encrypt').disabled = true;
  doc.getElementById('decrypt').disabled = true;
  // Verify reads what Decrypt reads, so it is offered exactly when Decrypt is.
  doc.getElementById('verify').disabled = true;

  await operations.subscribeProgress();
  await selection.subscribeDragEvents();
  passwords.attach();

  return { status, selection, passwords, operations, updates, automaticCheck };
}
