import type { Dictionary } from '../i18n';

const it: Dictionary = {
  topmenu: {
    about: 'informazioni su',
    support: 'supporto',
    download: 'download',
    language: 'lingua',
    login: 'accesso/registrati',
  },
  login: {
    to_your: 'AL TUO',
    account: 'ACCOUNT',
    enter_email: 'Inserisci la tua email',
    enter_pw: 'Inserisci una password',
    forgot_pw: 'Password dimenticata',
    login: 'Entra',
    cont_with: 'CONTINUA CON',
    get_account: 'NON HAI ANCORA UN ACCOUNT?',
    sign_up: 'ISCRIVITI',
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

export default it;
