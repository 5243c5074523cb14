export interface Chapter {
  heading: string;
  paragraphs: string[];
  /** A call to action under the chapter. */
  action?: { label: string; href: string };
}

export const chapters: Chapter[] = [
  {
    heading: 'A place to listen',
    paragraphs: [
      'Brennavox is a music service built around one simple idea: the music you hear should be there because people chose it, not because a machine predicted you would not skip it.',
      'Open the app, pick a tag, press play. What you hear has survived thousands of human comparisons.',
    ],
  },
  {
    heading: 'Listening has value',
    paragraphs: [
      'Every second of music took someone hours to make. On Brennavox listening is paid in BVX, by the second, and only for what you actually hear.',
      'A pause costs nothing. A skipped track costs only the seconds you played.',
    ],
    action: { label: 'CREATE AN ACCOUNT', href: '/register' },
  },
  {
    heading: 'Pay or participate',
    paragraphs: [
      'You never have to pay money to listen. Judge a few matches in the explorer and the rewards cover your listening; add BVX only if you would rather just listen.',
    ],
  },
  {
    heading: 'Real humans, real comparisons',
    paragraphs: [
      'A match is two short samples from two tracks of the same tag. You listen to both, then vote for the one you prefer, or call a draw.',
      'Each vote needs a real listen and a proof that a person cast it. Bots and click farms earn nothing.',
    ],
    action: { label: 'START EXPLORING', href: '/register' },
  },
  {
    heading: 'Songs compete on merit',
    paragraphs: [
      'Every vote moves both tracks’ ratings, like players in a chess ladder. Win against a strong track and you climb fast; lose to a newcomer and you fall.',
      'The charts are simply the ratings, sorted. Nobody edits them.',
    ],
  },
  {
    heading: 'Where BVX goes',
    paragraphs: [
      'When you listen, most of what you spend goes straight to the creator of the track. The rest keeps the service running and funds the rewards explorers earn for voting.',
    ],
  },
  {
    heading: 'Upload, compete, be found',
    paragraphs: [
      'Creators upload releases with a title, tags, artists and a date. New tracks enter matches at once and meet listeners who never heard of them, which is exactly the point.',
    ],
    action: { label: 'JOIN AS A CREATOR', href: '/register' },
  },
  {
    heading: 'No boosts',
    paragraphs: [
      'There is no button to buy a higher ranking, no sponsored slot and no playlist placement for sale. A track climbs by winning matches or not at all.',
    ],
  },
  {
    heading: 'Music first',
    paragraphs: [
      'No feeds, no follower counts, no videos auto-playing next to the player. The interface gets out of the way so the music can be heard.',
    ],
  },
  {
    heading: 'The bigger picture',
    paragraphs: [
      'Recommendation engines flatten taste: they feed more of what already won. Human comparison spreads attention to music that deserves it, wherever it comes from.',
    ],
  },
  {
    heading: 'The layers of Brennavox',
    paragraphs: [
      'Explorers judge. Listeners fund. Creators compete. Each layer needs the other two, and BVX is what ties them together.',
    ],
    action: { label: 'JOIN BRENNAVOX', href: '/register' },
  },
  {
    heading: 'The magic, revealed',
    paragraphs: [
      'There is no secret sauce. Votes go in, ratings come out, and the ratings are what you see. That is the whole trick, and it is the reason you can trust it.',
    ],
  },
  {
    heading: 'Things worth asking',
    paragraphs: [],
  },
  {
    heading: 'Music that earns its place',
    paragraphs: [
      'No boosts. No algorithms. Just human listening — and the music that survives it.',
    ],
    action: { label: 'CREATE YOUR ACCOUNT', href: '/register' },
  },
];

export const questions: { question: string; answer: string }[] = [
  {
    question: 'Do I have to pay to listen?',
    answer:
      'No. Voting in matches earns BVX, and that BVX pays for listening. Buying BVX is optional.',
  },
  {
    question: 'How much does a track cost?',
    answer:
      'Listening is charged per second actually played, at the rate shown in the app. A three-minute track costs a fraction of one BVX.',
  },
  {
    question: 'Can a creator pay to rank higher?',
    answer: 'No. Rankings come only from votes in matches. There is nothing to buy.',
  },
  {
    question: 'What stops people from cheating the votes?',
    answer:
      'Votes need a real listen to both samples and a human proof. Suspicious votes are discarded and earn nothing.',
  },
  {
    question: 'Who owns the music I upload?',
    answer:
      'You do. You give Brennavox a licence to stream and deliver it while it is on the service, nothing more.',
  },
];
