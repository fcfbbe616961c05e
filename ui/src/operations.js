// The encrypt and decrypt flows, the progress display, the log viewer,
// clearing the user log and exporting the diagnostics.
import { errorText } from './bridge.js';
import { formatDuration, formatSize } from './format.js';
import { renderListing, verifySummary } from './listing.js';
import { renderLog } from './logview.js';
import { createOverlay } from './overlay.js';
import { MAX_PASSWORD_LENGTH, passwordProblem } from './password.js';
import { proposedOutputPath } from './paths.js';
import { endsWithEncryptedExtension } from './selection.js';

export const MINIMUM_OVERLAY_MS = 600;

// The back end's answer when the user pressed Cancel: not a failure, so it is
// shown as a plain message and not recorded again (the back end records it).
export const CANCELLED_TEXTS = new Set([
  'Encryption cancelled.',
  'Decryption cancelled.',
  'Verification cancelled.',
]);

// Progress steps read out to a screen reader while an operation runs.
const MILESTONE_STEP = 25;

export function reachedMilestone(percent, lastAnnounced) {
  const milestone = Math.floor(percent / MILESTONE_STEP) * MILESTONE_STEP;
  return milestone > lastAnnounced ? milestone : null;
}

export function progressTexts(progress) {
  const raw = Number(progress?.percent);
  const percent = Number.isFinite(raw) ? Math.min(100, Math.max(0, raw)) : 0;
  const shown = percent.toFixed(1);
  const eta = formatDuration(progress?.eta_seconds);
  return {
    percent,
    text:
      `${progress?.operation}: ${shown}% (${formatSize(progress?.processed_bytes)} of ` +
      `${formatSize(progress?.total_bytes)}) - ${formatSize(progress?.bytes_per_second)}/s - ` +
      `elapsed ${formatDuration(progress?.elapsed_seconds)} - ETA ${eta}`,
    detail: `${shown}% - ETA ${eta}`,
  };
}

export function preflightSummary(preflight) {
  const parts = [
    `${preflight.input_count} selected item(s)`,
    `${preflight.file_count} file(s)`,
    `${preflight.folder_count} folder(s)`,
    formatSize(preflight.total_bytes),
  ];
  if (preflight.empty_folder_count > 0) parts.push(`${preflight.empty_folder_count} empty folder(s)`);
  if (preflight.max_depth > 0) parts.push(`${preflight.max_depth} level(s) deep`);
  return parts.join(', ');
}

export function preflightQuestion(preflight) {
  return [
    'This is a larger or more complex selection than usual.',
    '',
    preflightSummary(preflight),
    '',
    ...preflight.warnings,
    '',
    'Continue encrypting?',
  ].join('\n');
}

const USER_LOG_CAPTION = 'User log: recent encrypt/decrypt activity shown for your reference.';
const DIAGNOSTICS_CAPTION =
  'Diagnostics log: technical support information. No passwords or file contents are recorded.';
const LOG_CLEARED = 'User log cleared. Diagnostics were not cleared.';

export function createOperations({ doc, host, status, selection, passwords, channel }) {
  // A build whose back end cannot cancel rejects the command; the operation
  // then simply runs to its end.
  const requestCancel = () =>
    Promise.resolve()
      .then(() => host.invoke('cancel_operation', {}))
      .catch(() => {});
  const overlay = createOverlay({ doc, onCancel: requestCancel });
  const progressWrapper = doc.getElementById('progress-wrapper');
  const progressBar = doc.getElementById('progress-bar');
  const progressText = doc.getElementById('progress-text');
  const workingDetail = doc.getElementById('working-detail');
  const workingProgress = doc.getElementById('working-progress');
  const workingMilestone = doc.getElementById('working-milestone');
  const passwordField = doc.getElementById('password');
  const confirmField = doc.getElementById('password-confirm');
  const encryptButton = doc.getElementById('encrypt');
  const decryptButton = doc.getElementById('decrypt');
  const verifyButton = doc.getElementById('verify');
  const logCaption = doc.getElementById('log-context');
  const logBlock = doc.getElementById('log-output');
  const viewLogButton = doc.getElementById('view-log');
  const viewDiagnosticsButton = doc.getElementById('view-diagnostics');
  let viewerMode = 'none';
  let startedAt = 0;
  let lastMilestone = 0;
  // Guards against a second flow starting while the first one is still
  // asking questions or waiting for the preflight, before the overlay is up.
  let flowRunning = false;

  // ---- progress display -------------------------------------------------

  function setProgress(percent, text, detail) {
    for (const bar of [progressBar, workingProgress]) {
      bar.value = percent;
      bar.textContent = `${percent.toFixed(1)}%`;
    }
    workingProgress.setAttribute('aria-valuetext', detail);
    progressText.textContent = text;
    workingDetail.textContent = detail;
  }

  // A new element per milestone, so that a screen reader hears each one.
  function announceMilestone(operation, percent) {
    const milestone = reachedMilestone(percent, lastMilestone);
    if (milestone === null || !overlay.isShown()) return;
    lastMilestone = milestone;
    const line = doc.createElement('p');
    line.textContent = `${operation}: ${milestone}% done`;
    workingMilestone.replaceChildren(line);
  }

  function onProgress(payload) {
    const { percent, text, detail } = progressTexts(payload);
    setProgress(percent, text, detail);
    announceMilestone(payload?.operation, percent);
  }

  async function startOperationDisplay(label) {
    startedAt = host.now();
    lastMilestone = 0;
    workingMilestone.replaceChildren();
    setProgress(0, `${label} Preparing...`, 'Preparing...');
    // Written before the modal dialog hides the rest of the window from a
    // screen reader, so the label is still heard.
    status.neutral(label);
    overlay.show();
    progressWrapper.hidden = false;
    encryptButton.disabled = true;
    decryptButton.disabled = true;
    verifyButton.disabled = true;
    // Let the overlay paint before the back end gets busy.
    await host.nextFrame();
    await host.nextFrame();
  }

  async function endOperationDisplay(focusTarget) {
    const remaining = MINIMUM_OVERLAY_MS - (host.now() - startedAt);
    if (remaining > 0) await host.sleep(remaining);
    progressWrapper.hidden = true;
    selection.updateMode();
    overlay.hide(focusTarget);
  }

  // ---- log viewer --------------------------------------------------------

  const blockShown = () => !logBlock.hidden;

  function showBlock(caption) {
    logCaption.textContent = caption;
    logCaption.hidden = false;
    logBlock.hidden = false;
  }

  function hideBlock() {
    logCaption.hidden = true;
    logBlock.hidden = true;
    viewerMode = 'none';
  }

  function scrollBlockToBottom() {
    logBlock.scrollTop = logBlock.scrollHeight;
  }

  function scrollViewerIntoView() {
    logCaption.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
    return host.nextFrame().then(scrollBlockToBottom);
  }

  function renderFetched(text, emptyText) {
    renderLog(doc, logBlock, text.trim() === '' ? emptyText : text);
  }

  async function onViewLog() {
    if (blockShown() && viewerMode === 'user') {
      hideBlock();
      viewLogButton.textContent = 'View User Log';
      viewDiagnosticsButton.textContent = 'View Diagnostics';
      status.neutral('User log hidden.');
      return;
    }
    let text;
    try {
      text = await host.invoke('get_log');
    } catch (error) {
      status.error(`Error loading log: ${errorText(error)}`);
      return;
    }
    showBlock(USER_LOG_CAPTION);
    viewerMode = 'user';
    renderFetched(String(text ?? ''), 'No logs yet.');
    viewLogButton.textContent = 'Hide User Log';
    viewDiagnosticsButton.textContent = 'View Diagnostics';
    status.neutral('User log opened below. Scroll down if it is not fully visible.');
    await scrollViewerIntoView();
  }

  async function onViewDiagnostics() {
    if (blockShown() && viewDiagnosticsButton.textContent === 'Hide Diagnostics') {
      hideBlock();
      viewDiagnosticsButton.textContent = 'View Diagnostics';
      viewLogButton.textContent = 'View User Log';
      status.neutral('Diagnostics hidden.');
      return;
    }
    let text;
    try {
      text = await host.invoke('get_diagnostic_log');
    } catch (error) {
      status.error(`Error loading diagnostics: ${errorText(error)}`);
      return;
    }
    showBlock(DIAGNOSTICS_CAPTION);
    viewerMode = 'diagnostics';
    renderFetched(String(text ?? ''), 'No diagnostics yet.');
    viewDiagnosticsButton.textContent = 'Hide Diagnostics';
    viewLogButton.textContent = 'View User Log';
    status.neutral('Diagnostics opened below. Scroll down if it is not fully visible.');
    await scrollViewerIntoView();
  }

  async function onClearLog() {
    try {
      await host.invoke('clear_log');
    } catch (error) {
      status.error(`Error clearing log: ${errorText(error)}`);
      return;
    }
    showBlock(USER_LOG_CAPTION);
    viewerMode = 'none';
    logBlock.textContent = LOG_CLEARED;
    status.success(LOG_CLEARED);
    await scrollViewerIntoView();
  }

  async function reloadUserLogIfShown() {
    if (!blockShown() || viewerMode !== 'user') return;
    const text = await host.invoke('get_log');
    renderFetched(String(text ?? ''), 'No logs yet.');
    scrollBlockToBottom();
  }

  // ---- export ------------------------------------------------------------

  async function onExportDiagnostics() {
    try {
      const destination = await host.saveDialog({
        title: 'Export Lockmere Diagnostics',
        defaultPath: 'lockmere-diagnostics-export.log',
        filters: [{ name: 'Log', extensions: ['log', 'txt'] }],
      });
      if (!destination) {
        status.neutral('Diagnostics export cancelled.');
        return;
      }
      const written = await host.invoke('export_diagnostic_log', { destinationPath: destination });
      status.success(`Diagnostics exported: ${written}`);
    } catch (error) {
      status.error(`Error exporting diagnostics: ${errorText(error)}`);
    }
  }

  // ---- encrypt and decrypt -------------------------------------------------

  async function recordFailure(operation, message) {
    await host.invoke('log_failure', { operation, error: message }).catch(() => {});
    await reloadUserLogIfShown().catch(() => {});
  }

  // Partial outputs that interrupted earlier runs left beside the new output
  // (they may hold decrypted files): named after the success so the user can
  // remove them. A back end that cannot list them adds nothing.
  async function leftoversNote(outputPath) {
    const names = await host
      .invoke('find_partial_leftovers', { path: outputPath })
      .catch(() => []);
    if (!Array.isArray(names) || names.length === 0) return '';
    return ` Left over from an interrupted earlier run in the same folder (incomplete; remove when no longer needed): ${names.join(', ')}.`;
  }

  // Opens the file manager with the new file or folder selected.
  function showInFolderButton(path) {
    return {
      label: 'Show in folder',
      onClick: () =>
        host.invoke('show_in_folder', { path }).catch((error) => {
          status.error(`Error opening the folder: ${errorText(error)}`);
        }),
    };
  }

  // Runs the back-end call between the operation display's start and end and
  // returns the message to show: success, a cancel, or a failure.
  async function callBackEnd({ operation, call, succeed }) {
    try {
      return { ok: true, show: await succeed(await call()) };
    } catch (error) {
      const message = errorText(error);
      if (CANCELLED_TEXTS.has(message)) {
        await reloadUserLogIfShown().catch(() => {});
        return { ok: false, show: () => status.neutral(message) };
      }
      await recordFailure(operation, message);
      return { ok: false, show: () => status.error(`Error: ${message}`) };
    }
  }

  // Both password fields are emptied whatever happened. The result is written
  // only once the overlay is gone: a message written behind the modal dialog
  // is never read out. After a failure the user works in the password field
  // next.
  async function runOperation({ label, ...details }) {
    verifyWaiting = null;
    await startOperationDisplay(label);
    const outcome = await callBackEnd(details);
    await endOperationDisplay(outcome.ok ? null : passwordField);
    await passwords.resetPasswordFields();
    outcome.show();
  }

  // What decrypting shows on success; the selection is done with.
  function succeedWith(successText) {
    return async (result) => {
      selection.reset();
      const note = await leftoversNote(result);
      return () =>
        status.success(`${successText}: ${result}${note}`, [showInFolderButton(String(result))]);
    };
  }

  // After "Verify it now", the new container in the path field while its
  // password is asked for: Enter in the password field then verifies it
  // instead of restoring it. Any other selection or operation ends it.
  let verifyWaiting = null;
  selection.onModeChange(() => {
    if (selection.pathText() !== verifyWaiting) verifyWaiting = null;
  });

  // The password was emptied after the encryption: typing it again to verify
  // the new container also shows the user that they know it.
  function askPasswordToVerify(container) {
    selection.reset();
    selection.addPaths([String(container)]);
    verifyWaiting = selection.pathText();
    passwordField.focus();
    status.neutral(`Enter the password again to verify ${container}, then press Verify.`);
  }

  // The success line of an encryption offers to verify the new container.
  async function offerVerify(container) {
    selection.reset();
    const note = await leftoversNote(container);
    return () =>
      status.success(`Encrypted: ${container}${note}`, [
        showInFolderButton(String(container)),
        {
          id: 'verify-new',
          label: 'Verify it now',
          onClick: () => askPasswordToVerify(container),
        },
      ]);
  }

  async function chooseOutputPath(inputs) {
    if (!channel.nativeDialogs) return { path: null };
    const path = await host.saveDialog({
      title: 'Save encrypted file',
      defaultPath: proposedOutputPath(inputs, host.wallClock()),
      filters: [{ name: 'Lockmere file', extensions: ['lmsecure'] }],
    });
    return path ? { path } : null;
  }

  async function encryptFlow() {
    const password = passwords.password();
    if (password !== passwords.confirmation()) {
      status.error('Error: Passwords do not match.');
      return;
    }
    const problem = passwordProblem(password);
    if (problem) {
      if (password.length > MAX_PASSWORD_LENGTH) {
        await host
          .invoke('log_diagnostic_warning', {
            message: 'Encryption blocked because password exceeded maximum length.',
            context: { passwordLength: password.length, maxPasswordLength: MAX_PASSWORD_LENGTH },
          })
          .catch(() => {});
      }
      status.error(`Cannot encrypt yet: ${problem}`);
      return;
    }
    if (!passwords.confirmWhitespace('encrypt')) {
      status.neutral('Encryption cancelled. Please check the password and try again.');
      return;
    }
    if (!passwords.passesSavingGate()) return;
    passwords.forgetGenerated();

    const chosen = selection.paths();
    const inputs = chosen.length > 0 ? chosen : [selection.pathText()];
    if (inputs.every(endsWithEncryptedExtension) &&
        !host.confirm('This selection already ends in .lmsecure. Encrypting it again may make recovery confusing. Continue?')) {
      status.neutral('Encryption cancelled.');
      return;
    }

    status.neutral('Checking selection before encryption...');
    let preflight;
    try {
      preflight = await host.invoke('get_selection_preflight', { inputPaths: inputs });
    } catch (error) {
      status.error(`Cannot encrypt yet: ${errorText(error)}`);
      return;
    }
    if (preflight.warnings.length > 0 && !host.confirm(preflightQuestion(preflight))) {
      status.neutral('Encryption cancelled.');
      return;
    }

    let output;
    try {
      output = await chooseOutputPath(inputs);
    } catch (error) {
      status.error(`Error: ${errorText(error)}`);
      return;
    }
    if (!output) {
      status.neutral('Encryption cancelled.');
      return;
    }

    await runOperation({
      label: 'Encrypting...',
      operation: 'encryption',
      succeed: offerVerify,
      call: () =>
        host.invoke('encrypt_file', { inputPaths: inputs, password, outputPath: output.path }),
    });
  }

  async function chooseRestoreFolder() {
    if (!channel.nativeDialogs) return { path: null };
    const folder = await host.openDialog({
      directory: true,
      multiple: false,
      title: 'Choose restore destination',
    });
    return folder ? { path: folder } : null;
  }

  async function decryptFlow() {
    if (!passwords.confirmWhitespace('decrypt')) {
      status.neutral('Decryption cancelled. Please check the password and try again.');
      return;
    }
    let destination;
    try {
      destination = await chooseRestoreFolder();
    } catch (error) {
      status.error(`Error: ${errorText(error)}`);
      return;
    }
    if (!destination) {
      status.neutral('Decryption cancelled.');
      return;
    }
    const inputPath = selection.pathText();
    const password = passwords.password();
    await runOperation({
      label: 'Decrypting...',
      operation: 'decryption',
      succeed: succeedWith('Decrypted'),
      call: () => host.invoke('decrypt_file', { inputPath, password, outputDir: destination.path }),
    });
  }

  // Verify reads the container named in the path field, with the password
  // field, and writes nothing: it needs no destination and keeps the selection.
  async function verifyFlow() {
    const inputPath = selection.pathText();
    const password = passwords.password();
    await runOperation({
      label: 'Verifying...',
      operation: 'verification',
      succeed: (report) => {
        showBlock(`Contents of ${inputPath}:`);
        viewerMode = 'listing';
        viewLogButton.textContent = 'View User Log';
        viewDiagnosticsButton.textContent = 'View Diagnostics';
        renderListing(doc, logBlock, report);
        logBlock.scrollTop = 0;
        return () => {
          status.success(verifySummary(report));
          logCaption.scrollIntoView?.({ behavior: 'smooth', block: 'start' });
        };
      },
      call: () => host.invoke('verify_file', { inputPath, password }),
    });
  }

  function exclusive(flow) {
    return async (...args) => {
      if (flowRunning) return;
      flowRunning = true;
      try {
        await flow(...args);
      } finally {
        flowRunning = false;
      }
    };
  }

  const encrypt = exclusive(encryptFlow);
  const decrypt = exclusive(decryptFlow);
  const verify = exclusive(verifyFlow);

  // Enter in a password field runs the action the mode offers: Decrypt when
  // an encrypted file is named (unless the user is confirming a password,
  // which only encrypting needs), Verify while a new container waits for its
  // password to be verified, Encrypt otherwise.
  function onPasswordEnter(event) {
    if (event.key !== 'Enter' || event.isComposing || event.shiftKey || event.ctrlKey ||
        event.altKey || event.metaKey) return;
    event.preventDefault();
    const inPasswordField = event.currentTarget === passwordField;
    if (inPasswordField && verifyWaiting !== null && !verifyButton.disabled) verify();
    else if (inPasswordField && !decryptButton.disabled) decrypt();
    else if (!encryptButton.disabled) encrypt();
  }

  function attach() {
    passwordField.addEventListener('keydown', onPasswordEnter);
    confirmField.addEventListener('keydown', onPasswordEnter);
    encryptButton.addEventListener('click', encrypt);
    decryptButton.addEventListener('click', decrypt);
    verifyButton.addEventListener('click', verify);
    viewLogButton.addEventListener('click', onViewLog);
    viewDiagnosticsButton.addEventListener('click', onViewDiagnostics);
    doc.getElementById('clear-log').addEventListener('click', onClearLog);
    doc.getElementById('export-diagnostics').addEventListener('click', onExportDiagnostics);
  }

  function subscribeProgress() {
    return host.listen('operation-progress', onProgress);
  }

  return { attach, subscribeProgress, encrypt, decrypt, verify, onProgress };
}
