export const FIRST_TIP_MS = 7000;
export const TIP_EVERY_MS = 8000;
export const TIP_FADE_MS = 1000;

/** The tip card's text: the first tip, then every 8 s (first after 7 s) a fade to a different one. */
export class TipRotation {
  index = $state(0);
  visible = $state(true);

  #count: number;
  #random: () => number;
  #first: ReturnType<typeof setTimeout> | null = null;
  #fade: ReturnType<typeof setTimeout> | null = null;
  #interval: ReturnType<typeof setInterval> | null = null;

  constructor(count: number, random: () => number = Math.random) {
    this.#count = count;
    this.#random = random;
  }

  start(): void {
    this.stop();
    this.#first = setTimeout(() => {
      this.#rotate();
      this.#interval = setInterval(() => this.#rotate(), TIP_EVERY_MS);
    }, FIRST_TIP_MS);
  }

  stop(): void {
    if (this.#first !== null) clearTimeout(this.#first);
    if (this.#fade !== null) clearTimeout(this.#fade);
    this.#first = this.#fade = null;
    if (this.#interval !== null) clearInterval(this.#interval);
    this.#interval = null;
  }

  #rotate(): void {
    if (this.#count < 2) return;
    this.visible = false;
    this.#fade = setTimeout(() => {
      const step = 1 + Math.floor(this.#random() * (this.#count - 1));
      this.index = (this.index + step) % this.#count;
      this.visible = true;
    }, TIP_FADE_MS);
  }
}
