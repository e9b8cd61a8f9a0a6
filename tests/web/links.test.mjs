// The sign-up and password-reset links: through the host's opener, or a new browsing context when
// there is no host or it refuses; the page itself never moves.
import assert from 'node:assert/strict';
import { after, before, test } from 'node:test';
import { Environment, PAGE_URL, SERVICE } from './harness.mjs';

const env = new Environment();
before(() => env.start());
after(() => env.stop());

const LINKS = [
  { id: '#signup-link', url: `${SERVICE}/auth/register` },
  { id: '#forgot-password-link', url: `${SERVICE}/auth/forgot-password` },
];

const BRIDGES = [
  { name: 'host opens it', bridge: { openUrl: { resolve: null } }, viaHost: true },
  { name: 'no bridge', bridge: undefined, viaHost: false },
  { name: 'bridge without an opener', bridge: { raw: { core: { invoke: () => Promise.resolve(false) } } }, viaHost: false },
  { name: 'host refuses', bridge: { openUrl: { reject: 'URL not allowed' } }, viaHost: false, refused: true },
];

for (const link of LINKS) {
  for (const { name, bridge, viaHost, refused } of BRIDGES) {
    test(`${link.id}, ${name}`, async () => {
      const session = await env.open({ bridge });
      await session.goto();
      await session.settle();
      const openedBefore = session.bridgeCalls.filter((c) => c.call === 'openUrl');
      assert.deepEqual(openedBefore, []);
      const historyBefore = await session.page.evaluate(() => history.length);

      if (viaHost) {
        await Promise.all([
          session.page.waitForEvent('console', (m) => m.text().startsWith('Opened URL in browser:')),
          session.page.click(link.id),
        ]);
        assert.ok(session.consoleTexts('log').includes(`Opened URL in browser: ${link.url}`));
        await session.settle();
        assert.equal(session.popups.length, 0, 'no new browsing context when the host opened it');
      } else {
        const [popup] = await Promise.all([session.page.waitForEvent('popup'), session.page.click(link.id)]);
        await popup.waitForLoadState('commit');
        assert.equal(popup.url(), link.url);
      }

      const opened = session.bridgeCalls.filter((c) => c.call === 'openUrl').map((c) => c.url);
      assert.deepEqual(opened, bridge?.openUrl ? [link.url] : []);
      const errors = session.scriptErrors();
      assert.deepEqual(errors, refused ? [`Could not open URL through the host: URL not allowed`] : []);
      // The address carries neither the marker nor a token, and the page stays where it was.
      assert.equal(session.page.url(), PAGE_URL);
      assert.equal(await session.page.evaluate(() => history.length), historyBefore);
      await session.close();
    });
  }
}
