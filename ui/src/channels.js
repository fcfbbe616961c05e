// Release channels the page can be built for. The build fixes one of them
// into the bundle; everything that differs between channels is read from here.
export const CHANNELS = Object.freeze({
  'website': { label: 'Website Release', updateChecks: true, nativeDialogs: false },
  'mac-app-store': { label: 'Mac App Store', updateChecks: false, nativeDialogs: true },
  'windows-website-test': { label: 'Windows Release', updateChecks: false, nativeDialogs: true },
  'windows-website': { label: 'Windows Release', updateChecks: false, nativeDialogs: true },
  'linux-website': { label: 'Linux Website Release', updateChecks: false, nativeDialogs: false },
});

export const DEFAULT_CHANNEL = 'linux-website';

export function channelInfo(name) {
  const info = Object.prototype.hasOwnProperty.call(CHANNELS, name) ? CHANNELS[name] : null;
  if (!info) throw new Error(`Unknown release channel "${name}"`);
  return info;
}
