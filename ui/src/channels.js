// Release channels the page can be built for. The build fixes one of them
// into the bundle; everything that differs between channels is read from here.
export const CHANNELS = Object.freeze({
  'website': { label: 'Website Release', updateChecks: true, nativeDialogs: false },
  'mac-app-store': { label: 'Mac App Store', updateChecks: false, nativeDialogs: true },
  'windows-website-test': { label: 'Windows Release', updateChecks: false, nativeDialogs: true },
  'windows-website': { label: 'Windows Release', updateChecks: false, nativeDialogs: true },
  'linux-website': { label: 'Linux Website Release', updateChecks: false, nativeDialogs: false },
  // The Linux desktop build: the user chooses where every output goes.
  'linux': { label: 'Linux Release', updateChecks: false, nativeDialogs: true },
});

export const DEFAULT_CHANNEL = 'linux';

export function channelInfo(name) {
  const info = Object.prototype.hasOwnProperty.call(CHANNELS, name) ? CHANNELS[name] : null;
  if (!info) throw new Error(`Unknown release channel "${name}"`);
  return info;
}
