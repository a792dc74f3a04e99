'use strict';
// The panel's page: controls built from GET /api/commands, calls through
// POST /api/call, everything the device does from GET /api/events.
//
// The access token comes in the URL's fragment (#token=...), which the
// browser never sends anywhere; the page keeps it in this script only (no
// cookie, no storage) and sends it as an Authorization header.

const $ = (selector) => document.querySelector(selector);
const TOKEN = new URLSearchParams(window.location.hash.slice(1)).get('token') || '';

// Every request of the page: the token as a header, no cookies (cookies of
// 127.0.0.1 belong to every program that serves on it).
function api(path, options = {}) {
  return fetch(path, {
    ...options,
    headers: { ...(options.headers || {}), Authorization: `Bearer ${TOKEN}` },
    credentials: 'omit',
    cache: 'no-store',
  });
}
const MAX_TRAFFIC_ROWS = 300;
const MAX_OUTCOME_ROWS = 200;

function element(tag, properties = {}, children = []) {
  const node = document.createElement(tag);
  Object.assign(node, properties);
  for (const child of children) node.append(child);
  return node;
}

function clock() {
  return new Date().toLocaleTimeString(undefined, { hour12: false });
}

// ---- calls ----------------------------------------------------------------

async function call(name, args) {
  const response = await api('/api/call', {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ name, args }),
  });
  const body = await response.json().catch(() => ({ error: response.statusText }));
  // Outcomes of calls that ran arrive as events; a refused one sent nothing.
  if (!response.ok) addRefusal(name, args, response.status, body.error);
  return body;
}

// Stop: ends the collection of a running stream at once and cancels a
// running call, whose outcome (FOCUS_ERR_CANCELLED) arrives as its event.
async function stopRunning() {
  const response = await api('/api/stop', { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{}' });
  const answer = await response.json().catch(() => ({ error: response.statusText }));
  if (!response.ok) {
    addOutcomeRow([clock(), 'stop', `REFUSED (${response.status})`, '', answer.error], true);
    return;
  }
  const parts = [answer.stream_stopped ? 'stream collection stopped' : 'no stream running'];
  if (answer.call) parts.push(`${answer.call} cancelled`);
  addOutcomeRow([clock(), 'stop', 'STOP', '', parts.join('; ')], false);
}

function argumentValues(inputs) {
  return inputs.map((input) => (input.value.trim() === '' ? NaN : Number(input.value)));
}

function bindButton(button, name, inputs, optional = false) {
  button.addEventListener('click', async () => {
    let args = argumentValues(inputs);
    if (optional) args = args.filter((value) => !Number.isNaN(value));
    button.classList.add('busy');
    try {
      await call(name, args);
    } finally {
      button.classList.remove('busy');
    }
  });
}

function argumentControl(arg) {
  const number = element('input', { type: 'number', min: arg.min, max: arg.max, value: arg.min, step: 1 });
  number.dataset.arg = arg.name;
  const parts = [element('span', { textContent: arg.name }), number];
  if (arg.max <= 255) {
    const slider = element('input', { type: 'range', min: arg.min, max: arg.max, value: arg.min });
    slider.addEventListener('input', () => { number.value = slider.value; });
    number.addEventListener('input', () => { slider.value = number.value; });
    parts.push(slider);
  }
  parts.push(element('span', { className: 'range', textContent: `${arg.min}–${arg.max}` }));
  return { row: element('div', { className: 'arg' }, parts), input: number };
}

// The name of the command whose outcome the single focus card shows.
let singleCommand = null;

// The single focus card: its limit's range and default as /api/commands
// gives them (an optional first argument).
function setUpSingle(command) {
  const input = $('#single-limit');
  const [limit] = command.args;
  const inputs = [];
  if (limit) {
    Object.assign(input, { min: limit.min, max: limit.max, value: limit.default ?? '' });
    $('#single-range').textContent = `${limit.min} to ${limit.max}`;
    inputs.push(input);
  }
  input.disabled = !limit;
  singleCommand = command.name;
  const button = $('#single-run');
  button.dataset.command = command.name;
  button.disabled = false;
  bindButton(button, command.name, inputs, true);
}

function setUpInfo(command) {
  const button = $('#sys-info-run');
  button.dataset.command = command.name;
  button.disabled = false;
  bindButton(button, command.name, []);
}

// Each command where its `section` puts it: the single focus card, the
// system information card, or the list.
function renderCommands(list) {
  const container = $('#command-list');
  container.replaceChildren();
  for (const command of list) {
    if (command.section === 'single') {
      setUpSingle(command);
      continue;
    }
    if (command.section === 'info') {
      setUpInfo(command);
      continue;
    }
    const button = element('button', { type: 'button', textContent: command.name });
    button.dataset.command = command.name;
    const controls = command.args.map(argumentControl);
    bindButton(button, command.name, controls.map((control) => control.input));
    const block = element('div', { className: 'command' }, [
      element('div', { className: 'top' }, [button, element('span', { className: 'summary', textContent: command.summary })]),
      ...controls.map((control) => control.row),
    ]);
    block.dataset.command = command.name;
    container.append(block);
  }
}

// ---- outcomes ---------------------------------------------------------------

function describeRecord(outcome) {
  if (outcome.result) {
    const r = outcome.result;
    return `result: kind ${r.kind}, status ${r.status}, code ${r.code}, value ${r.value}`;
  }
  if (outcome.info) return 'system information read';
  return '';
}

function addOutcomeRow(cells, failed) {
  const body = $('#outcomes tbody');
  const row = element('tr', {}, cells.map((text, index) => {
    const cell = element('td', { textContent: text });
    if (index === 2) cell.className = failed ? 'fail' : 'ok';
    return cell;
  }));
  body.prepend(row);
  while (body.rows.length > MAX_OUTCOME_ROWS) body.lastElementChild.remove();
}

function deviceCode(outcome) {
  return outcome.device_code === undefined || outcome.device_code === null || outcome.device_code < 0
    ? '' : String(outcome.device_code);
}

function showOutcome(outcome) {
  const message = [outcome.error, describeRecord(outcome)].filter(Boolean).join('; ');
  addOutcomeRow([clock(), outcome.call, `${outcome.status_name} · ${outcome.elapsed_ms} ms`, deviceCode(outcome),
    message], !outcome.ok);
  if (outcome.command === singleCommand) showSingleFocus(outcome);
  if (outcome.info) showInfo(outcome.info);
}

function addRefusal(name, args, status, reason) {
  addOutcomeRow([clock(), `${name} ${JSON.stringify(args)}`, `REFUSED (${status})`, '',
    `${reason} (nothing was sent)`], true);
}

function showSingleFocus(outcome) {
  const target = $('#single-outcome');
  target.className = `outcome-big ${outcome.ok ? 'ok' : 'fail'}`;
  let text = outcome.status_name;
  if (outcome.result) text += ` — value ${outcome.result.value}`;
  const code = deviceCode(outcome);
  if (code !== '') text += ` — device code ${code}`;
  if (!outcome.ok && outcome.error) text += ` — ${outcome.error}`;
  target.textContent = text;
}

function showInfo(info) {
  const body = $('#sys-info tbody');
  body.replaceChildren(...Object.entries(info).map(([name, value]) =>
    element('tr', {}, [element('td', { textContent: name }), element('td', { textContent: value })])));
}

// ---- traffic ----------------------------------------------------------------

const pendingTraffic = [];

function queueTraffic(event) {
  if ($('#traffic-pause').checked) return;
  pendingTraffic.push(event);
  if (pendingTraffic.length > MAX_TRAFFIC_ROWS) pendingTraffic.splice(0, pendingTraffic.length - MAX_TRAFFIC_ROWS);
}

function flushTraffic() {
  if (pendingTraffic.length === 0) return;
  const body = $('#traffic tbody');
  const rows = pendingTraffic.splice(0).map((event) => {
    const row = element('tr', {}, [
      element('td', { textContent: event.t.toFixed(3) }),
      element('td', { textContent: event.dir }),
      element('td', { textContent: event.hex }),
      element('td', { textContent: event.meaning }),
    ]);
    if (event.bad) row.className = 'bad';
    return row;
  });
  body.prepend(...rows.reverse());
  while (body.rows.length > MAX_TRAFFIC_ROWS) body.lastElementChild.remove();
}

// ---- the stream chart -------------------------------------------------------

const samples = [];  // { t: seconds, v: value }, in arrival order
let collected = 0;
let chart = null;

function windowSeconds() {
  return Number($('#window-s').value);
}

function addSample(event) {
  samples.push({ t: event.t_ms / 1000, v: event.value });
  collected += 1;
}

// The samples of the window, with a null after every gap (an interval of
// more than three typical ones) so that the line breaks there.
function chartData() {
  const end = samples.length ? samples[samples.length - 1].t : 0;
  const start = end - windowSeconds();
  let first = samples.findIndex((sample) => sample.t >= start);
  if (first < 0) first = samples.length;
  if (first > 5000) samples.splice(0, first - 1), first = 1;
  const shown = samples.slice(first);
  const intervals = shown.slice(1).map((sample, i) => sample.t - shown[i].t).filter((d) => d > 0).sort((a, b) => a - b);
  const typical = intervals.length ? intervals[Math.floor(intervals.length / 2)] : 0;
  const xs = [];
  const ys = [];
  const gaps = [];  // [from, to] in seconds
  shown.forEach((sample, i) => {
    if (i > 0 && typical > 0 && sample.t - shown[i - 1].t > Math.max(3 * typical, 0.05)) {
      gaps.push([shown[i - 1].t, sample.t]);
    }
    xs.push(sample.t);
    ys.push(sample.v);
  });
  return { xs, ys, shown, gaps };
}

function showStatistics(shown, gaps) {
  const values = shown.map((sample) => sample.v);
  const format = (value) => (Number.isFinite(value) ? value.toFixed(1) : '–');
  const n = values.length;
  const mean = n ? values.reduce((a, b) => a + b, 0) / n : NaN;
  const sd = n ? Math.sqrt(values.reduce((a, b) => a + (b - mean) * (b - mean), 0) / n) : NaN;
  const span = n > 1 ? shown[n - 1].t - shown[0].t : 0;
  $('#stat-rate').textContent = span > 0 ? ((n - 1) / span).toFixed(1) : '–';
  $('#stat-min').textContent = n ? Math.min(...values) : '–';
  $('#stat-max').textContent = n ? Math.max(...values) : '–';
  $('#stat-mean').textContent = format(mean);
  $('#stat-sd').textContent = format(sd);
  $('#stat-gaps').textContent = gaps.length;
  $('#stat-count').textContent = collected;
}

function chartSize() {
  const box = $('#chart').getBoundingClientRect();
  return { width: Math.max(200, Math.floor(box.width)), height: Math.max(150, Math.floor(box.height) - 30) };
}

let shownGaps = [];

// A shaded band over every gap in the stream.
function markGaps(plot) {
  const { ctx, bbox } = plot;
  ctx.save();
  ctx.fillStyle = 'rgba(211, 47, 47, 0.15)';
  for (const [from, to] of shownGaps) {
    const left = plot.valToPos(from, 'x', true);
    const right = plot.valToPos(to, 'x', true);
    ctx.fillRect(left, bbox.top, Math.max(2, right - left), bbox.height);
  }
  ctx.restore();
}

function makeChart() {
  chart = new uPlot({
    ...chartSize(),
    scales: { x: { time: false } },
    axes: [{ label: 'host time (s)' }, { label: 'value', size: 64 }],
    // Points, not a line: results read together carry one host time.
    series: [{ label: 's' }, { label: 'value', stroke: '#1565c0', fill: '#1565c0', paths: () => null,
      points: { show: true, size: 4, fill: '#1565c0' } }],
    hooks: { draw: [markGaps] },
  }, [[], []], $('#chart'));
  window.addEventListener('resize', () => chart.setSize(chartSize()));
}

function redrawChart() {
  const { xs, ys, shown, gaps } = chartData();
  shownGaps = gaps;
  chart.setData([xs, ys]);
  $('#chart').dataset.points = String(shown.length);
  showStatistics(shown, gaps);
}

function showStream(running, command) {
  const state = $('#stream-state');
  state.textContent = running ? `running (${command})` : 'stopped';
  state.classList.toggle('running', running);
}

// ---- events -----------------------------------------------------------------

let chartDirty = false;

function onEvent(event) {
  switch (event.type) {
    case 'call': showOutcome(event.outcome); break;
    case 'result': addSample(event); chartDirty = true; break;
    case 'traffic': queueTraffic(event); break;
    case 'stream':
      showStream(event.running, event.command);
      if (event.running) { samples.length = 0; collected = 0; chartDirty = true; }
      break;
    case 'dropped':
      addOutcomeRow([clock(), 'event stream', 'DROPPED', '', `${event.count} events lost: the page fell behind`], true);
      break;
    default: break;
  }
}

function frame() {
  if (chartDirty) {
    chartDirty = false;
    redrawChart();
  }
  flushTraffic();
  requestAnimationFrame(frame);
}

function showLink(up, text) {
  const link = $('#link');
  link.textContent = text;
  link.className = `link ${up ? 'up' : 'down'}`;
}

// The event stream, read through fetch so that it carries the token as a
// header: Server-Sent Events, one JSON object per `data:` line. Comes back
// after a second when the connection ends.
async function listen() {
  for (;;) {
    try {
      const response = await api('/api/events');
      if (!response.ok) {
        const answer = await response.json().catch(() => ({ error: response.statusText }));
        showLink(false, `no events: ${answer.error || response.status}`);
      } else {
        showLink(true, 'connected');
        const reader = response.body.pipeThrough(new TextDecoderStream()).getReader();
        let pending = '';
        for (;;) {
          const { value, done } = await reader.read();
          if (done) break;
          pending += value;
          let end;
          while ((end = pending.indexOf('\n\n')) >= 0) {
            const message = pending.slice(0, end);
            pending = pending.slice(end + 2);
            for (const line of message.split('\n')) {
              if (line.startsWith('data: ')) onEvent(JSON.parse(line.slice(6)));
            }
          }
        }
        showLink(false, 'disconnected');
      }
    } catch (error) {
      showLink(false, 'disconnected');
    }
    await new Promise((resolve) => { setTimeout(resolve, 1000); });
  }
}

// GET /api/commands: { description }, or why there is none: { refused }
// (focusctl answered with an error) or { failure } (no usable answer).
async function readCommands() {
  let response;
  try {
    response = await api('/api/commands');
  } catch (error) {
    return { failure: `focusctl cannot be reached (${error.message})` };
  }
  const body = await response.json().catch(() => null);
  if (!response.ok) {
    if (body && body.error) return { refused: body.error };
    return { failure: `HTTP ${response.status} ${response.statusText}`.trim() };
  }
  if (!body || !Array.isArray(body.commands)) return { failure: 'the answer is not the list of commands' };
  return { description: body };
}

async function start() {
  if (!TOKEN) {
    $('#device').textContent = 'no access token: open the URL focusctl printed (…/#token=…)';
    showLink(false, 'not connected');
    document.body.dataset.ready = 'no-token';
    return;
  }
  const { description, refused, failure } = await readCommands();
  if (!description) {
    // Without the list the page can do nothing: say why, where the device
    // and the command list would be.
    const text = refused ? `refused: ${refused}` : `cannot read the commands: ${failure}`;
    $('#device').textContent = text;
    $('#device').classList.add('failed');
    $('#command-list').replaceChildren(element('p', { className: 'fail', textContent: text }));
    showLink(false, 'not connected');
    document.body.dataset.ready = refused ? 'refused' : 'failed';
    return;
  }
  const device = $('#device');
  if (description.simulated) {
    device.textContent = 'SIMULATOR — no real device';
    device.classList.add('simulated');
  } else {
    device.textContent = `device on ${description.device}`;
  }
  renderCommands(description.commands);
  makeChart();
  $('#window-s').addEventListener('change', () => { chartDirty = true; });
  $('#stop').addEventListener('click', stopRunning);
  $('#clear-chart').addEventListener('click', () => { samples.length = 0; collected = 0; chartDirty = true; });
  listen();
  requestAnimationFrame(frame);
  document.body.dataset.ready = 'true';
}

start();
