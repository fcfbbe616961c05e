// Product facts compiled into the page.
export const APP_NAME = 'Lockmere';
export const VERSION_TEXT = 'v1.0.2';
export const EDITION = 'Bramble';
export const WEBSITE_HOST = 'lockmere.app';
export const DOWNLOAD_PAGE_URL = `https://${WEBSITE_HOST}/download/`;
export const ENCRYPTED_EXTENSION = '.lmsecure';
