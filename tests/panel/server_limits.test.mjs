// What a hostile program on this machine can do to the panel over raw HTTP,
// and how the panel starts and ends: bodies and heads past their limits,
// memory, event streams, slow connections, the address it prints, the start
// page of --open, Stop and the signals during a call, and --capture.
import { test, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startPanel, stopPanel, request, bearer, post, frameSent, rawConnection, head, peakMemoryKb,
  openEventStream } from './panel_process.mjs';

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'focus-panel-limits-'));
const panels = [];

async function panel(name, simOptions = [], panelOptions = [], env = process.env) {
  const started = await startPanel(work, name, simOptions, panelOptions, env);
  panels.push(started);
  return started;
}

after(async () => {
  const codes = await Promise.all(panels.map((p) => stopPanel(p)));
  fs.rmSync(work, { recursive: true, force: true });
  assert.deepEqual(codes, codes.map(() => 0));
});

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

// The status of the first answer on a raw connection, once it has closed.
function statusOf(connection) {
  const found = connection.text.match(/^HTTP\/1\.1 (\d{3})/);
  return found ? Number(found[1]) : 0;
}

test('a refusal closes the connection: an unread body is never read as a request', async () => {
  const p = await panel('smuggle');
  const inner = head(p, ['POST /api/call HTTP/1.1', `Authorization: Bearer ${p.token}`,
    'Content-Type: application/json', 'Content-Length: 20']) + '{"name":"laser-off"}';
  const cases = [
    { what: 'no token', lines: ['POST /api/call HTTP/1.1', 'Content-Type: text/plain'] },
    { what: 'a foreign origin', lines: ['POST /api/call HTTP/1.1', 'Origin: http://127.0.0.1:1', `Authorization: Bearer ${p.token}`, 'Content-Type: application/json'] },
    { what: 'not JSON', lines: ['POST /api/call HTTP/1.1', `Authorization: Bearer ${p.token}`, 'Content-Type: text/plain'] },
  ];
  for (const c of cases) {
    const connection = await rawConnection(p);
    await connection.send(head(p, [...c.lines, `Content-Length: ${inner.length}`]) + inner);
    await connection.closed;
    assert.equal(connection.text.match(/HTTP\/1\.1 /g).length, 1, c.what);
    assert.ok([400, 403].includes(statusOf(connection)), c.what);
  }
  assert.deepEqual(frameSent(p), []);
});

test('heads over 8 kB and bodies over 64 kB are refused without being read; up to the limits a call runs', async () => {
  const p = await panel('limits');
  const auth = `Authorization: Bearer ${p.token}`;
  const call = '{"name":"laser-off"}';
  const cases = [
    { what: 'a head of 9 kB', status: 431, bytes: head(p, ['GET /api/commands HTTP/1.1', auth, `X-Pad: ${'a'.repeat(9000)}`]) },
    { what: 'a declared body of 64 kB + 1', status: 413,
      bytes: head(p, ['POST /api/call HTTP/1.1', auth, 'Content-Type: application/json', `Content-Length: ${64 * 1024 + 1}`]) },
    { what: 'a declared body of 100 MB, sent in part', status: 413,
      bytes: head(p, ['POST /api/call HTTP/1.1', auth, 'Content-Type: application/json', 'Content-Length: 100000000']) + ' '.repeat(300000) },
    { what: 'a chunked body past 64 kB', status: 413,
      bytes: head(p, ['POST /api/call HTTP/1.1', auth, 'Content-Type: application/json', 'Transfer-Encoding: chunked'])
        + `10000\r\n${' '.repeat(0x10000)}\r\n10\r\n${' '.repeat(16)}\r\n0\r\n\r\n` },
    { what: 'a body of 64 kB', status: 200,
      bytes: head(p, ['POST /api/call HTTP/1.1', auth, 'Content-Type: application/json', `Content-Length: ${64 * 1024}`,
        'Connection: close']) + call + ' '.repeat(64 * 1024 - call.length) },
  ];
  for (const c of cases) {
    const connection = await rawConnection(p);
    await connection.send(c.bytes);
    await connection.closed;
    assert.equal(statusOf(connection), c.status, c.what);
  }
  assert.equal(frameSent(p).length, 1);
});

test('100 requests without a token that declare 100 MB and send data leave the panel\'s peak memory under 16 MB more', async () => {
  const p = await panel('memory');
  // Warm: the first connections and answers.
  assert.equal((await request(p, { path: '/api/commands', headers: bearer(p) })).status, 200);
  const before = peakMemoryKb(p);
  const chunk = Buffer.alloc(1024 * 1024, 0x41);
  const one = async () => {
    const connection = await rawConnection(p);
    await connection.send(head(p, ['POST /api/call HTTP/1.1', 'Content-Type: text/plain', 'Content-Length: 100000000']));
    // Send until the panel closes, up to 8 MB.
    for (let i = 0; i < 8 && !connection.ended; i += 1) {
      if (!(await connection.send(chunk))) break;
    }
    connection.socket.end();
    await connection.closed;
    return statusOf(connection);
  };
  const statuses = [];
  for (let round = 0; round < 10; round += 1) statuses.push(...await Promise.all(Array.from({ length: 10 }, one)));
  const grown = peakMemoryKb(p) - before;
  assert.ok(grown < 16 * 1024, `peak memory grew by ${grown} kB`);
  // Each one refused; a client that sends on after the answer may lose it
  // to the reset that closing a connection with unread bytes makes (0).
  assert.deepEqual(statuses.filter((s) => s !== 403 && s !== 0), []);
  assert.ok(statuses.includes(403));
  assert.equal((await request(p, { path: '/api/commands', headers: bearer(p) })).status, 200);
});

test('at most 8 event streams: the 9th gets 503, and a closed one frees its place', async () => {
  const p = await panel('streams');
  const streams = await Promise.all(Array.from({ length: 8 }, () => openEventStream(p)));
  assert.deepEqual(streams.map((s) => s.status), Array(8).fill(200));
  const ninth = await request(p, { path: '/api/events', headers: bearer(p) });
  assert.equal(ninth.status, 503);
  assert.match(JSON.parse(ninth.text).error, /too many event streams/);
  // Every open stream gets the events.
  assert.equal(JSON.parse((await post(p, 'laser-off')).text).status_name, 'FOCUS_OK');
  for (let i = 0; i < 100 && !streams.every((s) => s.text().includes('focus_laser_off()')); i += 1) await sleep(50);
  assert.ok(streams.every((s) => s.text().includes('focus_laser_off()')));
  streams[0].close();
  let again;
  for (let i = 0; i < 100; i += 1) {
    again = await openEventStream(p);
    if (again.status === 200) break;
    await sleep(50);
  }
  assert.equal(again.status, 200);
  again.close();
  for (const s of streams.slice(1)) s.close();
});

test('64 slow connections without a token and 8 event streams leave an authorised call its answer within 5 s', async () => {
  const p = await panel('slow', ['--rate', '200']);
  const streams = await Promise.all(Array.from({ length: 8 }, () => openEventStream(p)));
  assert.deepEqual(streams.map((s) => s.status), Array(8).fill(200));
  // A running stream: the streams have something to carry.
  assert.equal(JSON.parse((await post(p, 'continuous-focus')).text).status_name, 'FOCUS_OK');
  const slow = await Promise.all(Array.from({ length: 64 }, () => rawConnection(p)));
  let dripping = true;
  const drip = (async () => {
    await Promise.all(slow.map((c) => c.send(`GET /api/commands HTTP/1.1\r\nHost: ${p.hostHeader}\r\n`)));
    for (let line = 0; dripping; line += 1) {
      await Promise.all(slow.map((c) => c.send(`X-Slow-${line}: 1\r\n`)));
      await sleep(1000);
    }
  })();
  const started = Date.now();
  const answer = await post(p, 'laser-off');
  const took = Date.now() - started;
  assert.equal(JSON.parse(answer.text).status_name, 'FOCUS_OK');
  assert.ok(took < 5000, `the call took ${took} ms`);
  // The slow heads are cut at the head's time limit (5 s), not held.
  await Promise.race([Promise.all(slow.map((c) => c.closed)), sleep(20000)]);
  dripping = false;
  await drip;
  assert.equal(slow.filter((c) => !c.ended).length, 0);
  for (const s of streams) s.close();
});

test('a connection serves 100 requests, a body that stops coming is cut, and past 256 connections the next is closed', async () => {
  const p = await panel('connections');
  // 101 requests in a row on one connection: 100 answers, the last saying
  // the connection ends.
  const many = await rawConnection(p);
  await many.send(Array.from({ length: 101 }, () => head(p, ['GET /panel.css HTTP/1.1'])).join(''));
  await many.closed;
  const answers = many.text.match(/HTTP\/1\.1 200/g) || [];
  assert.equal(answers.length, 100);
  assert.match(many.text.slice(many.text.lastIndexOf('HTTP/1.1 200')), /Connection: close/i);

  // A body that stops halfway: cut at the body's time limit, never answered.
  const halfway = await rawConnection(p);
  await halfway.send(head(p, ['POST /api/call HTTP/1.1', `Authorization: Bearer ${p.token}`,
    'Content-Type: application/json', 'Content-Length: 100']) + '{"name":');
  await Promise.race([halfway.closed, sleep(20000)]);
  assert.ok(halfway.ended);
  assert.equal(halfway.text, '');

  // 260 connections: the panel closes the 4 past 256 as it takes them;
  // the others are served.
  const open = [];
  for (let i = 0; i < 260; i += 1) open.push(await rawConnection(p));
  for (let i = 0; i < 400 && open.filter((c) => c.ended).length < 4; i += 1) await sleep(50);
  const refused = open.filter((c) => c.ended);
  assert.equal(refused.length, 4);
  const served = open.filter((c) => !c.ended);
  await Promise.all(served.map((c) => c.send(head(p, ['GET /panel.css HTTP/1.1', 'Connection: close']))));
  await Promise.race([Promise.all(served.map((c) => c.closed)), sleep(20000)]);
  assert.equal(served.filter((c) => statusOf(c) === 200).length, 256);
  assert.deepEqual(refused.map((c) => c.text), ['', '', '', '']);
  assert.equal((await request(p, { path: '/api/commands', headers: bearer(p) })).status, 200);
});

test('at most 32 calls wait for the device: the next get 503 with nothing sent', async () => {
  // Each acknowledgement comes after 300 ms: 40 calls at once pile up.
  const p = await panel('queue', ['--ack-delay', '300']);
  const answers = await Promise.all(Array.from({ length: 40 }, () => post(p, 'laser-off')));
  const refused = answers.filter((a) => a.status === 503);
  const done = answers.filter((a) => a.status === 200 && JSON.parse(a.text).status_name === 'FOCUS_OK');
  // 32 waiting, plus the one running once the worker has taken it, plus
  // one more if that one ended while the others arrived.
  assert.ok(refused.length >= 6 && refused.length <= 8, `${refused.length} refused`);
  assert.equal(done.length + refused.length, 40);
  for (const a of refused) assert.match(JSON.parse(a.text).error, /too many calls wait/);
  assert.equal(frameSent(p).length, done.length);
});

test('the URL printed is the address that listens: 127.0.0.2 and [::1]', async () => {
  for (const [listen, printed] of [['127.0.0.2:0', /^http:\/\/127\.0\.0\.2:\d+\/#token=/],
    ['[::1]:0', /^http:\/\/\[::1\]:\d+\/#token=/]]) {
    const p = await panel(`listen-${listen.replace(/\W/g, '')}`, [], ['--listen', listen]);
    assert.match(p.url, printed, listen);
    assert.equal((await request(p, { path: '/' })).status, 200, listen);
    assert.equal((await request(p, { path: '/api/commands', headers: bearer(p) })).status, 200, listen);
    assert.equal(await stopPanel(p), 0);
  }
});

// A stand-in for the desktop's xdg-open that writes down what it was given.
function fakeOpener() {
  const bin = fs.mkdtempSync(path.join(work, 'bin-'));
  const record = path.join(bin, 'record');
  fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh
{ echo "args: $*"; stat -c '%a' "$1"; stat -c '%a' "$(dirname "$1")"; cat "$1"; } > "${record}.part"
mv "${record}.part" "${record}"
`, { mode: 0o755 });
  return { env: { ...process.env, PATH: `${bin}:${process.env.PATH}` }, record };
}

test('--open hands the URL over in a private start page, never on a command line, and removes it at the end', async () => {
  const runtime = fs.mkdtempSync(path.join(work, 'runtime-'));
  fs.chmodSync(runtime, 0o700);
  const temporary = fs.mkdtempSync(path.join(work, 'tmp-'));
  const cases = [
    { what: 'in $XDG_RUNTIME_DIR', env: { XDG_RUNTIME_DIR: runtime }, folder: runtime, folderMode: '700' },
    { what: 'no runtime folder: a new private folder', env: { XDG_RUNTIME_DIR: '', TMPDIR: temporary },
      folder: null, folderMode: '700' },
  ];
  for (const c of cases) {
    const opener = fakeOpener();
    const p = await panel(`open-${cases.indexOf(c)}`, [], ['--open'], { ...opener.env, ...c.env });
    for (let i = 0; i < 200 && !fs.existsSync(opener.record); i += 1) await sleep(50);
    const [args, fileMode, folderMode, ...page] = fs.readFileSync(opener.record, 'utf8').split('\n');
    const file = args.replace(/^args: /, '');
    assert.ok(!args.includes(p.token), c.what);
    assert.equal(fileMode, '600', c.what);
    assert.equal(folderMode, c.folderMode, c.what);
    if (c.folder) assert.equal(path.dirname(file), c.folder, c.what);
    else assert.equal(path.dirname(path.dirname(file)), temporary, c.what);
    assert.ok(page.join('\n').includes(`url=${p.url}"`), c.what);
    assert.ok(fs.existsSync(file), c.what);
    assert.equal(await stopPanel(p), 0);
    assert.ok(!fs.existsSync(file), `${c.what}: the start page is left`);
    if (!c.folder) assert.ok(!fs.existsSync(path.dirname(file)), `${c.what}: its folder is left`);
  }
});

test('single focus needs a limit; Stop cancels a running call; Ctrl-C, SIGTERM or SIGHUP cancel it and end the panel', async () => {
  const waitForFocusSent = async (p, count) => {
    for (let i = 0; i < 500; i += 1) {
      if (frameSent(p).filter((line) => line.includes('single-focus')).length >= count) return;
      await sleep(20);
    }
  };
  for (const signal of ['SIGINT', 'SIGTERM', 'SIGHUP']) {
    // The device acknowledges a single focus and never completes it.
    const p = await panel(`stop-${signal}`, ['--silent', 'single-focus']);
    const none = await post(p, 'single-focus', [0]);
    assert.equal(none.status, 400);
    assert.match(JSON.parse(none.text).error, /1 to 10000 ms/);

    // Stop: the call ends cancelled, long before its 10 s limit.
    let started = Date.now();
    const running = post(p, 'single-focus', [10000]);
    await waitForFocusSent(p, 1);
    const stopped = JSON.parse((await request(p, { method: 'POST', path: '/api/stop',
      headers: { ...bearer(p), 'Content-Type': 'application/json' }, body: '{}' })).text);
    assert.equal(stopped.call, 'single-focus', signal);
    assert.equal(stopped.cancelled, true, JSON.stringify(stopped));
    const outcome = JSON.parse((await running).text);
    assert.equal(outcome.status_name, 'FOCUS_ERR_CANCELLED', JSON.stringify(outcome));
    let took = Date.now() - started;
    // Generous: the limit is 10 s; a cancel takes milliseconds.
    assert.ok(took < 5000, `${signal}: Stop ended the call ${took} ms after it began`);

    // A signal during the next call cancels it and ends the panel.
    started = Date.now();
    const next = post(p, 'single-focus', [10000]).catch((error) => error);
    await waitForFocusSent(p, 2);
    p.child.kill(signal);
    const [code] = await once(p.child, 'exit');
    took = Date.now() - started;
    assert.equal(code, 0, signal);
    assert.ok(took < 5000, `${signal}: the panel ended ${took} ms after the call began (limit 10 s)`);
    await next;
  }
});

// focusctl decode --capture FILE: its output, or a failure with its text.
function decodeCapture(file) {
  const decoded = spawnSync(process.env.FOCUSCTL, ['decode', '--capture', file], { encoding: 'utf8', timeout: 60000 });
  assert.equal(decoded.status, 0, decoded.stderr);
  return decoded.stdout;
}

test('--capture records the calls the panel makes, from the open to the end; its limit is said at the end', async () => {
  const capture = path.join(work, 'panel.pcapng');
  const p = await panel('capture', ['--capture', capture]);
  assert.equal((await post(p, 'laser-on', [80])).status, 200);
  assert.equal((await post(p, 'sys-info')).status, 200);
  assert.equal(await stopPanel(p), 0);
  const decoded = decodeCapture(capture);
  assert.match(decoded, />> 5A 01 02 A6 01 50 .*laser-on \(A6\)/);
  assert.match(decoded, /<< .*laser-on \(A6\) ack ok/);
  assert.match(decoded, /<< .*sys-info \(F5\)/);
  assert.equal(decoded.match(/^.*>> /gm).length, frameSent(p).length, decoded);

  const small = path.join(work, 'small.pcapng');
  const q = await panel('capture-limit', ['--capture', small, '--capture-limit', '400']);
  for (let i = 0; i < 8; i += 1) assert.equal((await post(q, 'laser-off')).status, 200);
  assert.equal(await stopPanel(q), 0);
  assert.match(q.stderr(), /the capture .*small\.pcapng stopped at its limit of 400 bytes/);
  assert.ok(fs.statSync(small).size <= 400);
  assert.match(decodeCapture(small), />> 5A 01 01 A7 /);
});

test('--capture that cannot be written: the panel does not start and sends nothing', () => {
  const log = path.join(work, 'unwritable.log');
  const run = spawnSync(process.env.FOCUSCTL,
    ['--sim', '--log', log, '--capture', path.join(work, 'missing', 'panel.pcapng'), 'panel'],
    { encoding: 'utf8', timeout: 60000 });
  assert.equal(run.status, 1, run.stdout + run.stderr);
  assert.match(run.stderr, /cannot write --capture .*: No such file or directory; nothing was sent/);
  assert.doesNotMatch(run.stdout, /http:\/\//);
  assert.ok(!fs.existsSync(log) || !fs.readFileSync(log, 'utf8').includes('host->dev'));
});
