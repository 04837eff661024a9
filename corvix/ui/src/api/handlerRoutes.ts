// Handlers kept by key (an event name, a terminal id). Each subscription is an
// entry of its own, so a handler subscribed twice is removed once per unsubscribe.

export type HandlerRoutes<T> = Map<string, Set<{ handler: (value: T) => void }>>;

/** Adds the handler under the key; the returned function removes it again. */
export function addRoute<T>(routes: HandlerRoutes<T>, key: string, handler: (value: T) => void): () => void {
  const entry = { handler };
  let entries = routes.get(key);
  if (!entries) routes.set(key, (entries = new Set()));
  entries.add(entry);
  return () => {
    const current = routes.get(key);
    current?.delete(entry);
    if (current?.size === 0) routes.delete(key);
  };
}

/** The handlers under the key as they are now: one that unsubscribes while they run does not upset the others. */
export const handlersOf = <T>(routes: HandlerRoutes<T>, key: string): ((value: T) => void)[] =>
  [...(routes.get(key) ?? [])].map((entry) => entry.handler);
