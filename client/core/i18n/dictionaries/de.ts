import type { Dictionary } from '../i18n';

const de: Dictionary = {
  topmenu: {
    about: 'Über',
    support: 'Support',
    download: 'Download',
    language: 'Sprache',
    login: 'Login/Anmeldung',
  },
  login: {
    to_your: 'ZU IHREM',
    account: 'KONTO',
    enter_email: 'Geben Sie Ihre E-Mail-Adresse ein',
    enter_pw: 'Passwort eingeben',
    forgot_pw: 'Passwort vergessen',
    login: 'Einloggen',
    cont_with: 'WEITER MIT',
    get_account: 'Sie haben noch kein Konto?',
    sign_up: 'ANMELDEN',
  },
  home: {
    enjoyer: 'enjoyer',
    enjoyer_msg: 'DISCOVER AND ENJOY VARIOUS ARTISTS AND GIVE NEW DIMENSIONS TO MUSIC!',
    explorer: 'explorer',
    explorer_msg: 'ENJOY AND EARN THROUGH YOUR LOVE OF MUSIC AND DISCOVER NEW ARTISTS AND GENRES!',
    creator: 'creator',
    creator_msg: 'EARN THROUGH YOUR CRAFT AND MAKE A NAME FOR YOURSELF!',
  },
};

export default de;
