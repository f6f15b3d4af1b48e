// The demo bridge's answers come after a pause, as the program's would, so the page's busy states show.

export function later<T>(value: T, ms = 0): Promise<T> {
  return new Promise((resolve) => setTimeout(() => resolve(value), ms));
}
