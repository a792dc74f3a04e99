// focusctl --sim panel as a child process, and the ways the tests talk to
// it: node's HTTP client, and raw sockets for what a well-behaved client
// never sends.
import { spawn } from 'node:child_process';
import { once } from 'node:events';
import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';

// focusctl --sim [sim options] panel [panel options], until it prints its
// URL: http://HOST:PORT/#token=TOKEN.
export async function startPanel(work, name, simOptions, panelOptions = [], env = process.env) {
  const log = path.join(work, `${name}.log`);
  const child = spawn(process.env.FOCUSCTL, ['--sim', '--log', log, ...simOptions, 'panel', ...panelOptions],
    { stdio: ['ignore', 'pipe', 'pipe'], env });
  let output = '';
  let errors = '';
  child.stderr.on('data', (chunk) => { errors += chunk; });
  const url = await new Promise((resolve, reject) => {
    child.stdout.on('data', (chunk) => {
      output += chunk;
      const found = output.match(/http:\/\/\S+\/#token=[0-9a-f]{64}/);
      if (found) resolve(found[0]);
    });
    child.on('exit', (code) => reject(new Error(`focusctl panel left with ${code}: ${output} ${errors}`)));
  });
  const parsed = new URL(url);
  const host = parsed.hostname.replace(/^\[(.*)\]$/, '$1');
  return { child, url, host, hostHeader: parsed.host, port: Number(parsed.port),
    token: parsed.hash.match(/token=([0-9a-f]+)/)[1], log, stderr: () => errors };
}

// SIGTERM, as a service manager stops it; resolves with the exit code.
export async function stopPanel(panel) {
  if (panel.child.exitCode !== null) return panel.child.exitCode;
  panel.child.kill('SIGTERM');
  const [code] = await once(panel.child, 'exit');
  return code;
}

// A request with exactly the headers given (Host included).
export function request(panel, { method = 'GET', path: target = '/', headers = {}, body }) {
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ host: panel.host, port: panel.port, method, path: target,
      headers: { Host: panel.hostHeader, ...headers } }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('end', () => resolve({ status: response.statusCode, headers: response.headers, text }));
    });
    outgoing.on('error', reject);
    if (body !== undefined) outgoing.write(body);
    outgoing.end();
  });
}

export const bearer = (panel) => ({ Authorization: `Bearer ${panel.token}` });
export const jsonType = { 'Content-Type': 'application/json' };

export function callBody(name, args) {
  return JSON.stringify(args === undefined ? { name } : { name, args });
}

export function post(panel, name, args) {
  return request(panel, { method: 'POST', path: '/api/call', headers: { ...bearer(panel), ...jsonType },
    body: callBody(name, args) });
}

// The frames the simulator received.
export const frameSent = (panel) => fs.readFileSync(panel.log, 'utf8').split('\n')
  .filter((line) => line.includes('host->dev'));

// A raw connection: `send` writes bytes, `text` is everything received,
// `closed` settles when the panel has closed it.
export async function rawConnection(panel) {
  const socket = net.connect({ host: panel.host, port: panel.port });
  await once(socket, 'connect');
  const connection = { socket, text: '', ended: false };
  socket.setEncoding('latin1');
  socket.on('data', (chunk) => { connection.text += chunk; });
  socket.on('error', () => {});
  connection.closed = new Promise((resolve) => socket.on('close', () => { connection.ended = true; resolve(); }));
  connection.send = (bytes) => new Promise((resolve) => {
    if (socket.destroyed || !socket.writable) return resolve(false);
    return socket.write(bytes, () => resolve(true));
  });
  return connection;
}

// The head of a request, with CRLFs.
export function head(panel, lines) {
  return [...lines.slice(0, 1), `Host: ${panel.hostHeader}`, ...lines.slice(1), '', ''].join('\r\n');
}

// The panel process's peak resident memory in kB.
export function peakMemoryKb(panel) {
  const status = fs.readFileSync(`/proc/${panel.child.pid}/status`, 'utf8');
  return Number(status.match(/VmHWM:\s+(\d+) kB/)[1]);
}

// An event stream held open: resolves once its head has arrived, with the
// status and a way to close it.
export function openEventStream(panel, headers = bearer(panel)) {
  return new Promise((resolve, reject) => {
    const outgoing = http.request({ host: panel.host, port: panel.port, path: '/api/events',
      headers: { Host: panel.hostHeader, ...headers } }, (response) => {
      let text = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { text += chunk; });
      response.on('error', () => {});
      resolve({ status: response.statusCode, text: () => text, close: () => outgoing.destroy() });
    });
    outgoing.on('error', reject);
    outgoing.end();
  });
}
