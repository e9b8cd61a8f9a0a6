// What the sign-in page does on load: sign-out signals and the hand-over of a stored session.
import assert from 'node:assert/strict';
import { after, before, describe, test } from 'node:test';
import { BRIDGE_ADDRESS, Environment, PAGE_URL } from './harness.mjs';

const env = new Environment();
before(() => env.start());
after(() => env.stop());

const STORED = { token: 'stored-token-7f3a', user: '{"id":1}' };
const HAND_OVER_URL = `${BRIDGE_ADDRESS}#token=${STORED.token}`;

async function expectForm(session, url = PAGE_URL) {
  await session.settle();
  assert.equal(session.page.url(), url);
  assert.deepEqual(session.navigations.filter((u) => !u.startsWith(PAGE_URL)), [], 'the page stays');
  assert.deepEqual(await session.storage(), { token: null, user: null });
}

async function expectHandOver(session) {
  assert.equal(await session.waitForHandOver(), HAND_OVER_URL);
  assert.ok(
    session.consoleTexts('log').includes(`Redirecting to bridge: ${BRIDGE_ADDRESS}`),
    session.consoleTexts().join('\n'),
  );
  // At load the form is never put into the signing-in state.
  assert.equal(await session.storageFromSecondPage(), STORED.token);
}

describe('the logout query parameter', () => {
  const cases = [
    { query: '?logout=1', signOut: true },
    { query: '?logout=0', signOut: true },
    { query: '?logout=yes&x=2#section', signOut: true },
    { query: '?logout=1&logout=', signOut: true },
    { query: '?logout=', signOut: false },
    { query: '?logout', signOut: false },
    { query: '?logout=&logout=1', signOut: false },
    { query: '?other=1', signOut: false },
  ];
  for (const { query, signOut } of cases) {
    test(`${query}: ${signOut ? 'forgets the session' : 'hands the stored token over'}`, async () => {
      const session = await env.open({ storage: STORED, secrets: [STORED.token] });
      const historyBefore = await session.page.evaluate(() => history.length);
      await session.goto(PAGE_URL + query);
      if (signOut) {
        // The address keeps the path alone, replaced in place.
        await expectForm(session, PAGE_URL);
        assert.ok(session.consoleTexts('log').includes('Logout detected, clearing stored data'));
        assert.equal(await session.page.evaluate(() => history.length), historyBefore + 1);
      } else {
        await expectHandOver(session);
      }
      await session.close();
    });
  }
});

describe('the host logout flag', () => {
  const cases = [
    { answer: { resolve: true }, signOut: true },
    { answer: { resolve: 1 }, signOut: true },
    { answer: { resolve: 'logout' }, signOut: true },
    { answer: { resolve: {} }, signOut: true },
    { answer: { resolve: false }, signOut: false },
    { answer: { resolve: null }, signOut: false },
    { answer: { resolve: 0 }, signOut: false },
    { answer: { resolve: '' }, signOut: false },
    { answer: { reject: 'flag store unavailable' }, signOut: false },
  ];
  for (const { answer, signOut } of cases) {
    test(`check_logout_flag ${JSON.stringify(answer)}`, async () => {
      const session = await env.open({ storage: STORED, bridge: { flag: [answer] }, secrets: [STORED.token] });
      await session.goto();
      if (signOut) {
        await expectForm(session);
        assert.ok(
          session.consoleTexts('log').some((t) => /logout flag/i.test(t)),
          'an information line tells that the flag was found',
        );
      } else {
        await expectHandOver(session);
      }
      if ('reject' in answer) {
        assert.ok(session.consoleTexts('error').includes('Error checking logout flag: flag store unavailable'));
      }
      assert.deepEqual(session.bridgeCalls.filter((c) => c.call === 'invoke').slice(0, 1), [
        { call: 'invoke', command: 'check_logout_flag', args: {} },
      ]);
      await session.close();
    });
  }

  test('both signals on one load: the flag is still consumed, the form shows', async () => {
    const session = await env.open({ storage: STORED, bridge: { flag: [{ resolve: true }] }, secrets: [STORED.token] });
    await session.goto(`${PAGE_URL}?logout=1`);
    await expectForm(session);
    assert.deepEqual(session.bridgeCalls, [{ call: 'invoke', command: 'check_logout_flag', args: {} }]);
    await session.close();
  });

  test('the query signal alone, flag not set: the check still runs', async () => {
    const session = await env.open({ storage: STORED, bridge: { flag: [{ resolve: false }] }, secrets: [STORED.token] });
    await session.goto(`${PAGE_URL}?logout=1`);
    await expectForm(session);
    assert.equal(session.bridgeCalls.length, 1);
    await session.close();
  });
});

describe('the stored session', () => {
  const cases = [
    { name: 'no stored token: the form stays', storage: {}, handOver: false },
    { name: 'an empty stored token does not hand over', storage: { token: '' }, handOver: false },
    { name: 'a stored token hands over without a bridge', storage: STORED, handOver: true },
    { name: 'an incomplete bridge counts as none', storage: STORED, bridge: { raw: { core: {} } }, handOver: true },
  ];
  for (const { name, storage, bridge, handOver } of cases) {
    test(name, async () => {
      const session = await env.open({ storage, bridge, secrets: [STORED.token] });
      await session.goto();
      if (handOver) {
        await expectHandOver(session);
      } else {
        await session.settle();
        assert.equal(session.page.url(), PAGE_URL);
        assert.equal(await session.page.isEnabled('#login-btn'), true);
        assert.deepEqual(session.scriptErrors(), []);
      }
      await session.close();
    });
  }
});
