// Size and duration texts shown by the page (progress line, preflight summary).
// They differ slightly from the back end's own texts on purpose: the page
// rounds durations to whole seconds and drops seconds above an hour.

const SIZE_UNITS = ['B', 'KB', 'MB', 'GB', 'TB'];

export function formatSize(value) {
  if (typeof value !== 'number' || !Number.isFinite(value) || value <= 0) return '0 B';
  // Values below one byte (possible for a rate) stay in bytes.
  let index = Math.floor(Math.log(value) / Math.log(1024));
  index = Math.min(Math.max(index, 0), SIZE_UNITS.length - 1);
  let number = value / 1024 ** index;
  // Guard against the logarithm landing just below a whole unit step.
  if (number >= 1024 && index < SIZE_UNITS.length - 1) {
    index += 1;
    number /= 1024;
  }
  const decimals = number >= 10 || index === 0 ? 0 : 1;
  return `${number.toFixed(decimals)} ${SIZE_UNITS[index]}`;
}

export function formatDuration(seconds) {
  if (typeof seconds !== 'number' || !Number.isFinite(seconds) || seconds <= 0) {
    return 'calculating';
  }
  const total = Math.round(seconds);
  const minutes = Math.floor(total / 60);
  const secs = total % 60;
  if (minutes === 0) return `${secs}s`;
  const hours = Math.floor(minutes / 60);
  if (hours === 0) return `${minutes}m ${secs}s`;
  return `${hours}h ${minutes % 60}m`;
}
