import type { Dictionary } from '../i18n';

const ro: Dictionary = {
  topmenu: {
    about: 'despre',
    support: 'asistență',
    download: 'descărcare',
    language: 'limbă',
    login: 'autentificare/înregistrare',
  },
  login: {
    to_your: 'TO YOUR',
    account: 'ACCOUNT',
    enter_email: 'Enter your Email',
    enter_pw: 'Enter a Password',
    forgot_pw: 'Forgot Password',
    login: 'LOG IN',
    cont_with: 'CONTINUE WITH',
    get_account: "DON'T HAVE AN ACCOUNT YET ?",
    sign_up: 'SIGN UP',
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

export default ro;
