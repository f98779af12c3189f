// The interface's local storage, read defensively: an unreadable or malformed value
// counts as absent, and a failing write is passed over.

export type Store = Pick<Storage, "getItem" | "setItem">;
export type RemovableStore = Store & Pick<Storage, "removeItem">;

// The window's storage, or none when the page may not use it.
export function localStore(): RemovableStore | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

export function readText(store: Store | null, key: string): string | null {
  if (!store) return null;
  try {
    return store.getItem(key);
  } catch {
    return null;
  }
}

export function writeText(store: Store | null, key: string, value: string): void {
  if (!store) return;
  try {
    store.setItem(key, value);
  } catch {
    // Storage is full or refused; nothing depends on the write.
  }
}

export function removeText(store: RemovableStore | null, key: string): void {
  if (!store) return;
  try {
    store.removeItem(key);
  } catch {
    // Nothing depends on the removal either.
  }
}
