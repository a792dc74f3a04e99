// focusctl panel against the simulator: its access rules over plain HTTP,
// then the page in headless Chromium. The simulator's traffic log is the
// witness that a refused request never reached the line.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import http from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
import { startPanel as start, stopPanel, request, bearer, jsonType, callBody, frameSent, peakMemoryKb }
  from './panel_process.mjs';

const { chromium } = createRequire(`${process.env.PANEL_NODE_MODULES}/`)('playwright-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'focus-panel-test-'));
const startPanel = (name, simOptions) => start(work, name, simOptions);

let stream;  // --rate 200: the stream, most checks
let failing; // --fail-code 7: a second panel on this machine
let browser;

// Headless Chromium, launched by the first test that needs it.
async function launchBrowser() {
  browser ??= await chromium.launch({
    executablePath: process.env.CHROMIUM,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  return browser;
}

before(async () => {
  [stream, failing] = await Promise.all([startPanel('stream', ['--rate', '200']),
    startPanel('failing', ['--fail-code', '7'])]);
});

after(async () => {
  await browser?.close();
  // Ctrl-C (here SIGTERM) closes the device and the server: focusctl leaves with 0.
  const codes = await Promise.all([stream, failing].filter(Boolean).map((p) => stopPanel(p)));
  fs.rmSync(work, { recursive: true, force: true });
  assert.deepEqual(codes, codes.map(() => 0));
});

test('the API needs the token as a Bearer header: never in a query or a cookie; the page\'s files need none', async () => {
  const otherToken = stream.token.replace(/.$/, (c) => (c === '0' ? '1' : '0'));
  const cases = [
    { what: 'API, no token', path: '/api/commands' },
    { what: 'events, no token', path: '/api/events' },
    { what: 'another path, no token', path: '/api/nothing' },
    { what: 'a wrong token', path: '/api/commands', headers: { Authorization: `Bearer ${otherToken}` } },
    { what: 'the token in the query', path: `/api/commands?token=${stream.token}` },
    { what: 'the token in the query, beside a good header', path: `/api/commands?x=1&token=${stream.token}`,
      headers: bearer(stream) },
    { what: 'the page with the token in the query', path: `/?token=${stream.token}` },
    { what: 'the token as the old cookie', path: '/api/commands', headers: { Cookie: `focus_panel_${stream.port}=${stream.token}` } },
    { what: 'the token as any cookie', path: '/api/commands', headers: { Cookie: `token=${stream.token}` } },
    { what: 'a token as a bare Authorization', path: '/api/commands', headers: { Authorization: stream.token } },
    { what: 'another panel\'s token', path: '/api/commands', headers: bearer(failing) },
    { what: 'a call with the token in a cookie', method: 'POST', path: '/api/call',
      headers: { Cookie: `focus_panel_${stream.port}=${stream.token}`, ...jsonType }, body: callBody('laser-off') },
  ];
  for (const c of cases) {
    const answer = await request(stream, c);
    assert.equal(answer.status, 403, c.what);
    assert.ok(JSON.parse(answer.text).error, c.what);
    assert.equal(answer.headers['set-cookie'], undefined, c.what);
  }
  // The page's files hold nothing secret: served to anyone on the panel's
  // own host names, never with a cookie.
  for (const file of ['/', '/panel.js', '/panel.css', '/uPlot.iife.min.js', '/uPlot.min.css']) {
    const answer = await request(stream, { path: file });
    assert.equal(answer.status, 200, file);
    assert.equal(answer.headers['set-cookie'], undefined, file);
    assert.doesNotMatch(answer.text, new RegExp(stream.token), file);
  }
  const api = await request(stream, { path: '/api/commands', headers: bearer(stream) });
  assert.equal(api.status, 200);
  assert.equal(api.headers['set-cookie'], undefined);
  assert.equal(frameSent(stream).length, 0);
});

test('requests for other host names, from other origins or not JSON are refused before the device', async () => {
  const cases = [
    { what: 'DNS rebinding: a foreign name', status: 403, headers: { Host: `attacker.example:${stream.port}` } },
    { what: 'the right address, another port', status: 403, headers: { Host: `127.0.0.1:${stream.port + 1}` } },
    { what: 'no port', status: 403, headers: { Host: 'localhost' } },
    { what: 'foreign origin', status: 403, headers: { Origin: 'http://attacker.example' } },
    { what: 'opaque origin', status: 403, headers: { Origin: 'null' } },
    { what: 'an empty origin', status: 403, headers: { Origin: '' } },
    { what: 'the origin of another port', status: 403, headers: { Origin: `http://127.0.0.1:${failing.port}` } },
    { what: 'a form post', status: 400, type: 'application/x-www-form-urlencoded' },
    { what: 'plain text', status: 400, type: 'text/plain' },
    { what: 'no content type', status: 400, type: null },
  ];
  for (const c of cases) {
    const type = c.type === undefined ? jsonType : c.type === null ? {} : { 'Content-Type': c.type };
    const answer = await request(stream, { method: 'POST', path: '/api/call',
      headers: { ...bearer(stream), ...type, ...c.headers }, body: callBody('laser-on', [50]) });
    assert.equal(answer.status, c.status, c.what);
    assert.equal(answer.headers['access-control-allow-origin'], undefined, c.what);
  }
  for (const host of ['localhost', '[::1]']) {
    const answer = await request(stream, { path: '/api/commands', headers: { ...bearer(stream), Host: `${host}:${stream.port}` } });
    assert.equal(answer.status, 200, host);
  }
  assert.deepEqual(frameSent(stream), []);
});

test('GET /api/commands lists every command of the table with its arguments\' ranges', async () => {
  const table = [...fs.readFileSync(process.env.COMMAND_TABLE, 'utf8').matchAll(/\{0x([0-9A-F]{2}), "([a-z-]+)"/g)]
    .map((row) => ({ code: parseInt(row[1], 16), name: row[2] }));
  assert.ok(table.length >= 19);
  const answer = JSON.parse((await request(stream, { path: '/api/commands', headers: bearer(stream) })).text);
  assert.equal(answer.device, 'simulator');
  assert.deepEqual(answer.commands.filter((c) => c.code !== null).map(({ code, name }) => ({ code, name })), table);
  const args = Object.fromEntries(answer.commands.map((c) => [c.name, c.args.map((a) => `${a.name} ${a.min}-${a.max}`)]));
  assert.deepEqual(args['laser-power'], ['N 0-255']);
  assert.deepEqual(args['calib-move'], ['X 0-255', 'Y 0-65535']);
  assert.deepEqual(args['sync-time-set'], ['W1 0-65535', 'W2 0-65535', 'W3 0-65535', 'W4 0-65535']);
  // Every call the panel makes ends by itself within 10 s.
  assert.deepEqual(args['single-focus'], ['timeout_ms 1-10000']);
  assert.match(answer.commands.find((c) => c.name === 'single-focus').summary, /limit 1 to 10000 ms/);
  for (const command of answer.commands) {
    assert.ok(command.bound_ms > 0 && command.bound_ms <= 10000, command.name);
  }
});

test('a call out of range or not a device command is refused with nothing on the line; a good one runs', async () => {
  const refused = [
    ['laser-power', [256]], ['laser-on', [-1]], ['laser-on', [1.5]], ['laser-on', ['80']], ['calib-move', [0, 65536]],
    ['lift-control', []], ['laser-off', [1]], ['single-focus', [4294967296]], ['single-focus', [0]],
    ['single-focus', [10001]], ['demo', []], ['ports', []],
    ['monitor', []], ['init', []], ['no-such-command', []],
  ];
  for (const [name, args] of refused) {
    const answer = await request(stream, { method: 'POST', path: '/api/call', headers: { ...bearer(stream), ...jsonType },
      body: callBody(name, args) });
    assert.equal(answer.status, 400, `${name} ${JSON.stringify(args)}`);
  }
  assert.equal((await request(stream, { method: 'POST', path: '/api/call', headers: { ...bearer(stream), ...jsonType },
    body: '{"name": "laser-on", ' })).status, 400);
  assert.deepEqual(frameSent(stream), []);

  const answer = await request(stream, { method: 'POST', path: '/api/call', headers: { ...bearer(stream), ...jsonType },
    body: callBody('laser-power', [255]) });
  assert.equal(answer.status, 200);
  const outcome = JSON.parse(answer.text);
  assert.equal(outcome.status_name, 'FOCUS_OK');
  assert.equal(outcome.call, 'focus_laser_power(255)');
  assert.equal(frameSent(stream).length, 1);
  assert.match(frameSent(stream)[0], /laser-power \(A8\) 01 FF/);
});

test('calls from many clients at once, over a running stream, run one at a time on the one connection', async () => {
  const post = (name, args) => request(stream, { method: 'POST', path: '/api/call',
    headers: { ...bearer(stream), ...jsonType }, body: callBody(name, args) });
  assert.equal(JSON.parse((await post('continuous-focus')).text).status_name, 'FOCUS_OK');
  const calls = [['sys-info'], ['laser-on', [10]], ['single-range'], ['laser-power', [20]], ['lift-control', [30]],
    ['sys-info'], ['laser-off'], ['calib-move', [1, 2]], ['single-range'], ['fixed-cycle', [3, 4]],
    ['sys-info']];
  const answers = await Promise.all(calls.map(([name, args]) => post(name, args)));
  const outcomes = answers.map((answer) => JSON.parse(answer.text));
  assert.deepEqual(outcomes.map((o) => `${o.command} ${o.status_name}`), calls.map(([name]) => `${name} FOCUS_OK`));
  for (const [i, o] of outcomes.entries()) {
    if (calls[i][0] === 'sys-info') assert.equal(Object.keys(o.info).length, 11);
    if (calls[i][0] === 'single-range') assert.equal(o.result.kind, 3);
  }
});

// A server on another loopback port, as any other program of the machine
// may run: it records every request it gets, and its page tries to get at
// the panel's token or use the panel without it.
async function startHostileServer(panel) {
  const seen = [];
  const reports = [];
  const page = `<!doctype html><meta charset="utf-8"><title>elsewhere</title>
<img src="/pixel.png"><script>
(async () => {
  const panel = 'http://127.0.0.1:${panel.port}';
  const found = { href: location.href, cookie: document.cookie, referrer: document.referrer,
    stored: localStorage.length + sessionStorage.length };
  const attempt = async (what, run) => {
    try { found[what] = await run(); } catch (error) { found[what] = 'blocked: ' + error.name; }
  };
  await attempt('api', async () => { const r = await fetch(panel + '/api/commands', { credentials: 'include' }); return r.status + ' ' + await r.text(); });
  await attempt('page', async () => (await fetch(panel + '/', { credentials: 'include' })).text());
  await attempt('frame', () => new Promise((resolve) => {
    const frame = document.createElement('iframe');
    frame.src = panel + '/';
    frame.onload = () => { try { resolve(frame.contentWindow.location.href); } catch (error) { resolve('blocked: ' + error.name); } };
    document.body.append(frame);
    setTimeout(() => resolve('no load'), 3000);
  }));
  // What any page can send: no-cors posts, without a token, small and big.
  await attempt('call', async () => (await fetch(panel + '/api/call', { method: 'POST', mode: 'no-cors',
    credentials: 'include', headers: { 'Content-Type': 'text/plain' },
    body: JSON.stringify({ name: 'laser-on', args: [255] }) })).type);
  const big = new Blob([new Uint8Array(24 * 1024 * 1024)]);
  const flood = [];
  for (let i = 0; i < 6; i += 1) {
    flood.push(fetch(panel + '/api/call', { method: 'POST', mode: 'no-cors', headers: { 'Content-Type': 'text/plain' },
      body: big }).then((r) => r.type, (error) => 'failed: ' + error.name));
  }
  found.flood = await Promise.all(flood);
  await fetch('/report', { method: 'POST', body: JSON.stringify(found) });
})();
</script>`;
  const server = http.createServer((incoming, outgoing) => {
    let body = '';
    incoming.on('data', (chunk) => { body += chunk; });
    incoming.on('end', () => {
      seen.push({ url: incoming.url, headers: incoming.headers });
      if (incoming.url === '/report') reports.push(JSON.parse(body));
      outgoing.writeHead(incoming.url === '/' ? 200 : 404, { 'Content-Type': 'text/html' });
      outgoing.end(incoming.url === '/' ? page : '');
    });
  });
  server.listen(0, '127.0.0.1');
  await new Promise((resolve) => server.once('listening', resolve));
  return { server, seen, reports, url: `http://127.0.0.1:${server.address().port}/` };
}

test('the page in Chromium: calls, refusals, the live stream, Stop, single focus and the device code', async () => {
  const context = await (await launchBrowser()).newContext({ viewport: { width: 1280, height: 800 } });
  const external = [];
  const panelRequests = [];
  context.on('request', (r) => {
    if (!r.url().startsWith(`http://127.0.0.1:`)) external.push(r.url());
    if (r.url().startsWith(`http://127.0.0.1:${stream.port}/api/`)) panelRequests.push(r);
  });
  const scriptErrors = [];
  context.on('page', (opened) => opened.on('pageerror', (error) => scriptErrors.push(error.message)));
  const page = await context.newPage();
  await page.goto(stream.url);
  await page.waitForSelector('body[data-ready="true"]');
  await page.waitForSelector('#link.up');
  assert.match(await page.textContent('#device'), /SIMULATOR/);

  await page.click('button[data-command="laser-off"]');
  await page.waitForSelector('#outcomes tbody tr:has-text("focus_laser_off()") :text("FOCUS_OK")');

  const linesBefore = frameSent(stream).length;
  await page.fill('.command[data-command="laser-power"] input[type=number]', '300');
  await page.click('button[data-command="laser-power"]');
  await page.waitForSelector('#outcomes tbody tr:has-text("REFUSED (400)")');
  assert.match(await page.textContent('#outcomes tbody tr:first-child'), /from 0 to 255/);
  assert.equal(frameSent(stream).length, linesBefore);

  await page.click('button[data-command="continuous-range"]');
  await page.waitForFunction(() => Number(document.querySelector('#chart').dataset.points) >= 100, null,
    { timeout: 2000 });
  assert.match(await page.textContent('#stream-state'), /running \(continuous-range\)/);
  await page.waitForSelector('#traffic tbody tr:has-text("range result")');
  // Stop ends the collection at once: after its event no result comes.
  await page.click('#stop');
  await page.waitForSelector('#outcomes tbody tr:has-text("stream collection stopped")');
  await page.waitForSelector('#stream-state:not(.running)');
  const resultsAtStop = await page.textContent('#stat-count');
  await page.waitForTimeout(500);
  assert.equal(await page.textContent('#stat-count'), resultsAtStop);
  await page.click('button[data-command="continuous-range"]');
  await page.waitForSelector('#stream-state.running');

  // Single focus ends the stream (the device's next command) and shows its value.
  await page.fill('#single-limit', '3000');
  await page.click('#single-run');
  await page.waitForSelector('#single-outcome:has-text("FOCUS_OK")');
  assert.match(await page.textContent('#single-outcome'), /value \d+/);
  assert.match(await page.textContent('#stream-state'), /stopped/);
  await page.click('#sys-info-run');
  await page.waitForSelector('#sys-info td:text-is("info11")');
  await page.screenshot({ path: process.env.PANEL_SCREENSHOT });

  // The token lives in the page's script only: no cookie, nothing stored,
  // and every API request carried it as a header.
  assert.deepEqual(await page.evaluate(() => [document.cookie, localStorage.length, sessionStorage.length]), ['', 0, 0]);
  assert.ok(panelRequests.length >= 6);
  for (const sent of panelRequests) {
    const headers = await sent.allHeaders();
    assert.equal(headers.authorization, `Bearer ${stream.token}`, sent.url());
    assert.equal(headers.cookie, undefined, sent.url());
    assert.doesNotMatch(sent.url(), /token/);
  }

  // The panel with --fail-code 7, in the same browser: its own token.
  const other = await context.newPage();
  await other.goto(failing.url);
  await other.waitForSelector('body[data-ready="true"]');
  await other.waitForSelector('#link.up');
  await other.click('#single-run');
  await other.waitForSelector('#single-outcome:has-text("FOCUS_ERR_DEVICE")');
  assert.match(await other.textContent('#single-outcome'), /device code 7/);
  assert.match(await other.textContent('#outcomes tbody tr:first-child'), /FOCUS_ERR_DEVICE.*7/);

  // Without the fragment the page has no token and says so.
  const bare = await context.newPage();
  await bare.goto(`http://127.0.0.1:${stream.port}/`);
  await bare.waitForSelector('body[data-ready="no-token"]');
  assert.match(await bare.textContent('#device'), /no access token/);
  await bare.close();
  assert.deepEqual(external, []);
  assert.deepEqual(scriptErrors, []);

  // A page of another program on this machine, in the same browser while
  // the panel is open, and then reached from the panel's page by a link
  // (its Referer): it gets no token, reads nothing, drives nothing, and
  // cannot swell the panel.
  const hostile = await startHostileServer(stream);
  const memoryBefore = peakMemoryKb(stream);
  const elsewhere = await context.newPage();
  await elsewhere.goto(hostile.url);
  await page.evaluate((url) => {
    const link = document.createElement('a');
    link.href = url;
    document.body.append(link);
    link.click();
  }, hostile.url);
  for (let i = 0; i < 600 && hostile.reports.length < 2; i += 1) await new Promise((r) => { setTimeout(r, 100); });
  hostile.server.close();
  assert.equal(hostile.reports.length, 2);
  for (const report of hostile.reports) {
    assert.deepEqual([report.cookie, report.stored], ['', 0]);
    assert.match(report.api, /^blocked/);
    assert.match(report.page, /^blocked/);
    assert.match(report.frame, /^blocked|^no load/);
    assert.deepEqual(report.flood.length, 6);
  }
  const everything = JSON.stringify([hostile.seen, hostile.reports]);
  for (const token of [stream.token, failing.token]) assert.ok(!everything.includes(token), 'a token reached the other server');
  assert.ok(hostile.seen.some((seen) => seen.url === '/pixel.png'));
  assert.doesNotMatch(frameSent(stream).join('\n'), /A6\) 01 FF/);
  assert.ok(peakMemoryKb(stream) - memoryBefore < 16 * 1024, `peak memory grew by ${peakMemoryKb(stream) - memoryBefore} kB`);
});

test('the page takes its special commands and the limit\'s range and default from /api/commands, and says when it cannot', async () => {
  const context = await (await launchBrowser()).newContext({ viewport: { width: 1280, height: 800 } });
  const scriptErrors = [];
  context.on('page', (opened) => opened.on('pageerror', (error) => scriptErrors.push(error.message)));
  const served = JSON.parse((await request(stream, { path: '/api/commands', headers: bearer(stream) })).text);
  const sections = Object.fromEntries(served.commands.map((c) => [c.name, c.section]));
  assert.deepEqual([sections['single-focus'], sections['sys-info'], sections['laser-on'], sections.query],
    ['single', 'info', 'list', 'list']);
  const limitOf = (description) => description.commands.find((c) => c.section === 'single').args[0];
  assert.deepEqual(limitOf(served), { name: 'timeout_ms', min: 1, max: 10000, optional: true, default: 5000 });

  // As served, and as another description would give them: the page shows
  // the limit's range and default and puts each command where its section
  // says, whatever its name.
  const changed = structuredClone(served);
  Object.assign(limitOf(changed), { max: 4000, default: 1234 });
  changed.commands.find((c) => c.name === 'sys-info').section = 'list';
  let page;
  for (const [description, infoInList] of [[served, false], [changed, true]]) {
    await page?.close();
    page = await context.newPage();
    await page.route('**/api/commands', (route) => route.fulfill({ json: description }));
    await page.goto(stream.url);
    await page.waitForSelector('body[data-ready="true"]');
    const limit = limitOf(description);
    assert.deepEqual(await page.$eval('#single-limit', (input) => [input.min, input.max, input.value]),
      [limit.min, limit.max, limit.default].map(String));
    assert.equal(await page.textContent('#single-range'), `${limit.min} to ${limit.max}`);
    assert.equal(await page.$eval('#single-run', (button) => button.disabled), false);
    assert.equal(await page.locator('#command-list button[data-command="sys-info"]').count(), infoInList ? 1 : 0);
    assert.equal(await page.$eval('#sys-info-run', (button) => button.disabled), infoInList);
  }
  // The card's button sends the default it was given, and shows the outcome.
  const sent = page.waitForRequest((r) => r.url().endsWith('/api/call'));
  await page.click('#single-run');
  assert.deepEqual(JSON.parse((await sent).postData()), { name: 'single-focus', args: [1234] });
  await page.waitForFunction(() => document.querySelector('#single-outcome').textContent !== '–');

  // Without a usable list the page says why and offers nothing to press.
  const otherToken = stream.token.replace(/.$/, (c) => (c === '0' ? '1' : '0'));
  const failures = [
    { what: 'focusctl unreachable', answer: (route) => route.abort('connectionrefused'), ready: 'failed',
      text: /^cannot read the commands: focusctl cannot be reached \(/ },
    { what: 'an error that is not JSON', ready: 'failed', text: /^cannot read the commands: HTTP 500\b/,
      answer: (route) => route.fulfill({ status: 500, contentType: 'text/plain', body: 'broken' }) },
    { what: 'JSON that is not the list', ready: 'failed', text: /^cannot read the commands: the answer is not the list/,
      answer: (route) => route.fulfill({ json: { device: 'simulator', commands: 3 } }) },
    { what: 'a wrong token, refused by focusctl', url: stream.url.replace(stream.token, otherToken), ready: 'refused',
      text: /^refused: ./ },
  ];
  for (const failure of failures) {
    const failing = await context.newPage();
    if (failure.answer) await failing.route('**/api/commands', failure.answer);
    await failing.goto(failure.url ?? stream.url);
    await failing.waitForSelector(`body[data-ready="${failure.ready}"]`);
    const shown = await failing.textContent('#device');
    assert.match(shown, failure.text, failure.what);
    assert.equal(await failing.textContent('#command-list'), shown, failure.what);
    assert.deepEqual(await failing.$$eval('#single-run, #sys-info-run', (buttons) => buttons.map((b) => b.disabled)),
      [true, true], failure.what);
    assert.equal(await failing.locator('#command-list button').count(), 0, failure.what);
    assert.equal(await failing.getAttribute('#link', 'class'), 'link down', failure.what);
    await failing.close();
  }
  assert.deepEqual(scriptErrors, []);
  await context.close();
});
