/**
 * The legal documents, written once: the pages render them and the client build turns them into the
 * stored PDFs, so the two cannot say different things. Keep this module free of client imports (the
 * build loads it in Node). In running text, {support} and {copyright} stand for the operator's contact
 * addresses, which are settings of the deployment.
 */

export type LegalBlock = { p: string } | { list: string[] } | { field: string };

export interface LegalSection {
  heading: string;
  blocks: LegalBlock[];
}

export interface LegalDocument {
  /** The page's address under /legal. */
  slug: 'terms' | 'privacy-policy' | 'notice-and-action-form';
  title: string;
  /** The window title of the page. */
  windowTitle: string;
  /** The stored PDF's address. */
  pdf: string;
  summary: string;
  intro: string[];
  sections: LegalSection[];
}

export const LEGAL_VERSION = 'Version P1.0';
export const LEGAL_EFFECTIVE = 'Effective 10 September 2026';

export const terms: LegalDocument = {
  slug: 'terms',
  title: 'Terms and Policies',
  windowTitle: 'Terms and Policies — Brennavox',
  pdf: '/legal/Brennavox_Terms_and_Policies_P1.0_10SEP2026.pdf',
  summary: 'The agreement between you and Brennavox: accounts, BVX, listening, voting and uploads.',
  intro: [
    'These Terms and Policies govern your use of Brennavox, the music service on which tracks are ranked by people comparing them rather than by recommendation algorithms, including its desktop application, its website and its interfaces (together, the "Service").',
    'By creating an account or by using the Service you agree to these terms. If you do not agree, do not use the Service.',
  ],
  sections: [
    {
      heading: '1. Who we are',
      blocks: [
        {
          p: 'The Service is operated by the Brennavox operator named in the application (the "Operator", "we", "us"). You can reach us at any time at {support}.',
        },
      ],
    },
    {
      heading: '2. Your account',
      blocks: [
        {
          p: 'You must be at least 13 years old to create an account. If you are under the age of majority where you live, you may use the Service only with the consent of a parent or guardian.',
        },
        {
          list: [
            'Give accurate information when you register and keep it up to date.',
            'Keep your password secret and turn on two-factor authentication where you can.',
            'One person, one account: accounts may not be shared, sold or transferred.',
            'Tell us at once at {support} if you believe someone else has used your account.',
          ],
        },
      ],
    },
    {
      heading: '3. The three ways to take part',
      blocks: [
        {
          p: 'Listeners ("Enjoy") stream tracks from the catalogue. Explorers ("Explore") judge new tracks in head-to-head matches by listening to a short sample of each and voting for the one they prefer. Creators ("Create") upload releases and compete for listeners on equal terms.',
        },
      ],
    },
    {
      heading: '4. BVX',
      blocks: [
        {
          p: 'BVX is the unit of account of the Service. Listening is charged in BVX for each second of audio actually played; accepted votes in matches are rewarded in BVX; skipping a match may cost BVX. Rates are shown in the application and may change with notice.',
        },
        {
          list: [
            'BVX has no value outside the Service except where we expressly offer a deposit or withdrawal feature, and then only under the conditions shown there.',
            'Balances are kept by the Service. Amounts are exact; a balance is never rounded in your disfavour.',
            'When your balance runs out, listening stops until you vote on matches or add BVX.',
            'BVX obtained through fraud, automation or a fault of the Service may be removed.',
          ],
        },
      ],
    },
    {
      heading: '5. Fair voting',
      blocks: [
        {
          p: 'Rankings are only worth something if every vote comes from a person who listened. You agree not to:',
        },
        {
          list: [
            'vote with scripts, bots, emulators or any automated means;',
            'operate several accounts, or coordinate with others, to move a ranking;',
            'offer or accept anything of value in exchange for votes;',
            'interfere with the proof checks that protect matches and forms.',
          ],
        },
        {
          p: 'We may discard votes we believe were not made in good faith and withhold the rewards attached to them.',
        },
      ],
    },
    {
      heading: '6. Uploading music',
      blocks: [
        {
          p: 'You may upload only recordings and artwork that you own or are authorised to distribute. You keep all rights in your content. By uploading, you grant the Operator a worldwide, non-exclusive, royalty-free licence to store, encode, distribute (including through the peer-to-peer delivery of the application), stream and display your content for the purpose of running and promoting the Service, for as long as the content stays on the Service.',
        },
        {
          p: 'Creators receive a share of the BVX that listeners spend on their tracks, as shown in the creator dashboard.',
        },
      ],
    },
    {
      heading: '7. Peer-to-peer delivery',
      blocks: [
        {
          p: 'To start tracks faster, the application may exchange pieces of tracks you are listening to with other listeners. This feature can be switched off. Only pieces of tracks you are allowed to play are exchanged, and only while the application is open.',
        },
      ],
    },
    {
      heading: '8. Acceptable use',
      blocks: [
        {
          list: [
            'Do not upload unlawful, hateful, or sexually explicit content involving minors, or content that infringes the rights of others.',
            'Do not attack, overload, scrape or reverse engineer the Service beyond what the law allows.',
            'Do not harass other members or impersonate anyone.',
          ],
        },
      ],
    },
    {
      heading: '9. Copyright complaints',
      blocks: [
        {
          p: 'If you believe content on the Service infringes your rights, send us a notice using our Notice-and-Action Form, to {copyright}. We act on complete notices without undue delay and inform the uploader, who may respond.',
        },
      ],
    },
    {
      heading: '10. Suspension and ending',
      blocks: [
        {
          p: 'You may close your account at any time. We may suspend or close an account that breaks these terms, after a warning where the breach can be remedied. Content you uploaded is removed when your account is closed, except where we must keep it by law.',
        },
      ],
    },
    {
      heading: '11. Liability',
      blocks: [
        {
          p: 'We provide the Service with reasonable care and skill, but we cannot promise that it will always be available or free of faults. Nothing in these terms limits liability that cannot be limited by law. Otherwise, our liability for any claim is limited to the amount you paid us in the twelve months before the claim.',
        },
      ],
    },
    {
      heading: '12. Changes to these terms',
      blocks: [
        {
          p: 'We will tell you about material changes at least 30 days before they take effect, in the application and by e-mail. If you keep using the Service after that date, the new terms apply.',
        },
      ],
    },
    {
      heading: '13. Contact',
      blocks: [{ p: 'Questions about these terms: {support}.' }],
    },
  ],
};

export const privacyPolicy: LegalDocument = {
  slug: 'privacy-policy',
  title: 'Privacy Policy',
  windowTitle: 'Privacy Policy — Brennavox',
  pdf: '/legal/Brennavox_Privacy_Policy_P1.0_10SEP2026.pdf',
  summary: 'What we collect, why we collect it, how long we keep it and the rights you have.',
  intro: [
    'This policy explains how Brennavox handles personal data when you use the Service. We collect as little as we can and never sell your data.',
  ],
  sections: [
    {
      heading: '1. Controller',
      blocks: [
        {
          p: 'The Operator of Brennavox is the controller of your personal data. Contact us about privacy at {support}.',
        },
      ],
    },
    {
      heading: '2. What we collect',
      blocks: [
        {
          list: [
            'Account data: e-mail address, username, name, gender (optional), date of birth, password (stored only as a salted hash).',
            'Activity data: tracks played and for how long, votes and skips in matches, likes, playlists, uploads.',
            'Balance data: BVX movements, deposit addresses and withdrawals.',
            'Session data: the browser or application and operating system of each signed-in session, its network address and times of use.',
            'Messages you send us through the support form, with the address you give for the reply.',
          ],
        },
      ],
    },
    {
      heading: '3. Why we use it',
      blocks: [
        {
          list: [
            'To provide the Service under our contract with you: accounts, playback, rankings, balances, payments to creators.',
            'To keep the Service fair and safe (our legitimate interest): detecting automated votes, fraud and abuse, protecting forms with proof checks.',
            'To meet legal duties, such as bookkeeping and answering lawful requests.',
            'To send you service messages. Marketing messages only with your consent, which you can withdraw at any time.',
          ],
        },
      ],
    },
    {
      heading: '4. No algorithmic profiling',
      blocks: [
        {
          p: 'Rankings come from votes, not from a profile of you. We do not build advertising profiles and we do not sell or rent personal data.',
        },
      ],
    },
    {
      heading: '5. Who receives data',
      blocks: [
        {
          p: 'Hosting, storage and e-mail providers process data on our behalf under contracts that bind them to our instructions. The proof check of the support form and of matches is provided by a third-party service that receives technical data about your device. When peer-to-peer delivery is on, other listeners see the network address of your application while pieces of a track are exchanged.',
        },
      ],
    },
    {
      heading: '6. How long we keep it',
      blocks: [
        {
          list: [
            'Account and activity data: while your account exists, and up to 30 days after you close it.',
            'Balance records: as long as bookkeeping law requires.',
            'Support messages: up to two years after the conversation ends.',
            'Session records: until the session ends or is revoked, plus 90 days.',
          ],
        },
      ],
    },
    {
      heading: '7. Your rights',
      blocks: [
        {
          p: 'You may ask for access to your data, its correction or deletion, a copy in a portable format, the restriction of its use, or object to its use based on our legitimate interest. Write to {support}. You may also complain to your data protection authority.',
        },
      ],
    },
    {
      heading: '8. Security',
      blocks: [
        {
          p: 'Passwords are stored as salted hashes, sessions can be reviewed and revoked in the application, and two-factor authentication is available. The desktop application keeps your access token in memory only.',
        },
      ],
    },
    {
      heading: '9. Children',
      blocks: [
        {
          p: 'The Service is not meant for children under 13. If we learn that we hold data of a child under 13, we delete it.',
        },
      ],
    },
    {
      heading: '10. Changes',
      blocks: [
        {
          p: 'We will announce changes to this policy in the application before they take effect. The version and date at the top show which text applies.',
        },
      ],
    },
  ],
};

export const noticeAndActionForm: LegalDocument = {
  slug: 'notice-and-action-form',
  title: 'Copyright Notice-and-Action Form',
  windowTitle: 'Copyright Notice-and-Action Form — Brennavox',
  pdf: '/legal/Brennavox_Copyright_Notice-and-Action_Form_P1.0_10SEP2026.pdf',
  summary: 'How to report content that infringes your rights, and what happens next.',
  intro: [
    'Use this form to tell us about a track, a release, artwork or any other content on Brennavox that you believe infringes your copyright or related rights. Send the completed form to {copyright} with the subject "Copyright Notice".',
  ],
  sections: [
    {
      heading: '1. About you',
      blocks: [
        { field: 'Full name' },
        { field: 'Organisation (if you act for one)' },
        { field: 'Postal address' },
        { field: 'E-mail address' },
        {
          p: 'State whether you are the rights holder or act on the rights holder’s behalf, and in which capacity.',
        },
      ],
    },
    {
      heading: '2. The work you own',
      blocks: [
        {
          p: 'Describe the protected work (title, performers, release, registration numbers if any) and where an authorised copy can be found.',
        },
        { field: 'Description of the work' },
      ],
    },
    {
      heading: '3. The content you report',
      blocks: [
        {
          p: 'Give the exact address in Brennavox of each track, album or artist page concerned (for example, the address of the track page), and explain why it infringes your rights.',
        },
        { field: 'Addresses of the reported content' },
        { field: 'Explanation' },
      ],
    },
    {
      heading: '4. Statements',
      blocks: [
        {
          list: [
            'I believe in good faith that the use of the material described above is not authorised by the rights holder, its agent or the law.',
            'The information in this notice is accurate and complete to the best of my knowledge.',
            'I am the rights holder or authorised to act on its behalf.',
          ],
        },
        { field: 'Signature and date' },
      ],
    },
    {
      heading: '5. What happens next',
      blocks: [
        {
          p: 'We confirm receipt, review the notice without undue delay and, where it is substantiated, remove or disable access to the content. We inform the uploader of our decision and its reasons, and tell you the outcome. Incomplete notices may delay our review.',
        },
      ],
    },
    {
      heading: '6. Counter-notice',
      blocks: [
        {
          p: 'An uploader whose content was removed may reply to {copyright} explaining why the removal was a mistake. We review the counter-notice and may restore the content. Both sides may also use the dispute settlement options available to them by law.',
        },
      ],
    },
    {
      heading: '7. Misuse',
      blocks: [
        {
          p: 'Knowingly false notices harm creators. We may stop processing notices from anyone who repeatedly sends manifestly unfounded ones.',
        },
      ],
    },
  ],
};

export const legalDocuments: LegalDocument[] = [terms, privacyPolicy, noticeAndActionForm];

export interface LegalContacts {
  support: string;
  copyright: string;
}

/** A running text cut into plain parts and contact references, in order. */
export type TextPart = { text: string } | { contact: keyof LegalContacts };

export function textParts(text: string): TextPart[] {
  const parts: TextPart[] = [];
  const pattern = /\{(support|copyright)\}/g;
  let last = 0;
  for (const match of text.matchAll(pattern)) {
    if (match.index > last) parts.push({ text: text.slice(last, match.index) });
    parts.push({ contact: match[1] as keyof LegalContacts });
    last = match.index + match[0].length;
  }
  if (last < text.length) parts.push({ text: text.slice(last) });
  return parts;
}

/** The text with its contact references written out, as the PDF prints it. */
export function withContacts(text: string, contacts: LegalContacts): string {
  return textParts(text)
    .map((part) => ('text' in part ? part.text : contacts[part.contact]))
    .join('');
}
