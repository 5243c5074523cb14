import { configText } from '$core/config/config';
import type { LegalContacts } from '../legal/documents';

/** The operator's contact addresses, as the legal pages and the support page show them. */
export function legalContacts(): LegalContacts {
  return {
    support: configText('PUBLIC_SUPPORT_EMAIL') ?? '',
    copyright: configText('PUBLIC_COPYRIGHT_EMAIL') ?? '',
  };
}

export interface SocialLink {
  name: 'Instagram' | 'Discord' | 'X';
  href: string;
}

/** The service's social pages; an unset one is left out. */
export function socialLinks(): SocialLink[] {
  const links: [SocialLink['name'], string][] = [
    ['Instagram', 'PUBLIC_SOCIAL_INSTAGRAM'],
    ['Discord', 'PUBLIC_SOCIAL_DISCORD'],
    ['X', 'PUBLIC_SOCIAL_X'],
  ];
  return links
    .map(([name, key]) => ({ name, href: configText(key) ?? '' }))
    .filter((link) => /^https:\/\//.test(link.href));
}
