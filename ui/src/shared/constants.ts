// Settings of the interface that its texts and links name.

// The host of the built-in platform address, as texts such as "Open on …" show it.
export const platformWebHost = "app.quorin.dev";

// Where the setup troubleshooting sends a candidate who has no Python yet.
export const PYTHON_DOWNLOAD_URL = "https://www.python.org/downloads/";
