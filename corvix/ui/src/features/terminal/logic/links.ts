// Which terminal links may be handed to the system's default application.

const WEB = /^https?:\/\/\S+$/i;
const WWW = /^www\.(?:[a-z0-9-]+\.)+[a-z0-9-]+(?:[/?#]\S*)?$/i;

/** The URL to open for a link, or null when the link is refused. */
export function openableLink(link: string): string | null {
  const text = link.trim();
  if (WEB.test(text)) return text;
  if (WWW.test(text)) return `https://${text}`;
  return null;
}
