// The delay that hostile load adds to a panel call: 40 authorised calls
// (laser-off, prompt waits, against the simulator; one every 200 ms, so
// that the loaded ones span the panel's cutting of slow heads) alone, then
// while 64 connections without a token send a header line a second
// (reconnecting when the panel cuts them) and 8 event streams are open.
//
//   node bench/panel_load.mjs [build/tools/focusctl]
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { startPanel, stopPanel, post, rawConnection, openEventStream } from '../tests/panel/panel_process.mjs';

process.env.FOCUSCTL = path.resolve(process.argv[2] || 'build/tools/focusctl');
const CALLS = 40;
const SLOW = 64;
const STREAMS = 8;

const sleep = (ms) => new Promise((resolve) => { setTimeout(resolve, ms); });

async function timeCalls(panel) {
  const times = [];
  for (let i = 0; i < CALLS; i += 1) {
    const started = process.hrtime.bigint();
    const answer = JSON.parse((await post(panel, 'laser-off')).text);
    if (answer.status_name !== 'FOCUS_OK') throw new Error(`call failed: ${JSON.stringify(answer)}`);
    times.push(Number(process.hrtime.bigint() - started) / 1e6);
    await sleep(200);
  }
  return times.sort((a, b) => a - b);
}

const at = (sorted, share) => sorted[Math.min(sorted.length - 1, Math.floor(share * sorted.length))];

// A connection that sends its head a line a second, never finishing it,
// and starts again when the panel closes it.
function dripper(panel, running) {
  return (async () => {
    let cut = 0;
    while (running.value) {
      const connection = await rawConnection(panel);
      await connection.send(`GET /api/commands HTTP/1.1\r\nHost: ${panel.hostHeader}\r\n`);
      for (let line = 0; running.value && !connection.ended; line += 1) {
        await connection.send(`X-Slow-${line}: 1\r\n`);
        await Promise.race([connection.closed, sleep(1000)]);
      }
      if (connection.ended) cut += 1;
      connection.socket.destroy();
    }
    return cut;
  })();
}

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'focus-panel-bench-'));
const panel = await startPanel(work, 'bench', ['--prompt', '--ack-delay', '0'], [], { ...process.env });
await post(panel, 'laser-off');
const quiet = await timeCalls(panel);

const streams = await Promise.all(Array.from({ length: STREAMS }, () => openEventStream(panel)));
const running = { value: true };
const drippers = Array.from({ length: SLOW }, () => dripper(panel, running));
await sleep(1500);
const loaded = await timeCalls(panel);
running.value = false;
const cut = (await Promise.all(drippers)).reduce((a, b) => a + b, 0);
for (const stream of streams) stream.close();
await stopPanel(panel);
fs.rmSync(work, { recursive: true, force: true });

const row = (name, times) => `| ${name} | ${at(times, 0.5).toFixed(2)} | ${at(times, 0.95).toFixed(2)} | ${times[times.length - 1].toFixed(2)} |`;
console.log(`${CALLS} calls of laser-off each (prompt waits; the simulator acknowledges at once)\n`);
console.log('| panel | median ms | p95 ms | max ms |');
console.log('|---|---|---|---|');
console.log(row('alone', quiet));
console.log(row(`${SLOW} slow connections without a token, ${STREAMS} event streams`, loaded));
const added = at(loaded, 0.5) - at(quiet, 0.5);
console.log(`\nadded by the load: median ${added.toFixed(2)} ms, p95 ${(at(loaded, 0.95) - at(quiet, 0.95)).toFixed(2)} ms ` +
  `(goal: at most 100 ms); the slow connections were cut ${cut} times at the head's time limit`);
