// The page of orvex-host's web view. It reads the latest snapshot, plan and
// frames once, then follows the WebSocket push. Values are kept here for the
// trend (the server keeps no history); the table is updated cell by cell so
// a value being typed into a write field survives each new snapshot.
'use strict';

const TrendWindowMs = 10 * 60 * 1000;
const TrendSampleMs = 200;   // at most one trend point per variable this often
const TraceRows = 200;

const state = {
  snapshot: null,
  snapshotAt: 0,             // when the snapshot arrived, for the ages
  allowWrites: false,
  rows: new Map(),           // name -> {tr, cells, input, result}
  history: new Map(),        // name -> {t: [], v: [], lastT: 0}
  overlay: new Set(),
  ownScales: true,           // each overlaid variable on an axis of its own
  paused: false,
  linkUp: false,             // the WebSocket is open
  chart: null,
  chartKey: '',
  trace: [],
  busTimeUs: new Map(),      // station -> summed response time seen in frames
  dirty: false,
  heavyAt: -Infinity,        // when the trace and trend were last rebuilt
  heavyDirty: false,         // they have news since
};

function el(tag, attrs, text) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) e.setAttribute(k, v);
  if (text !== undefined) e.textContent = text;
  return e;
}

function td(cls, text) { return el('td', cls ? {class: cls} : {}, text); }

function formatValue(v) {
  if (v === null || v === undefined) return '—';
  if (Array.isArray(v)) return v.map(formatValue).join(',');
  if (typeof v === 'number') return Number.isInteger(v) ? String(v) : v.toPrecision(7).replace(/\.?0+$/, '');
  return String(v);
}

function formatAge(ms) {
  if (ms === null || ms === undefined) return '—';
  if (ms < 1000) return Math.round(ms) + ' ms';
  if (ms < 60000) return (ms / 1000).toFixed(1) + ' s';
  return Math.round(ms / 60000) + ' min';
}

// Where the variable lives, as its device's manual names it under a device
// map ("holding 5 (40006)"), else in the driver's own area and address.
function placeText(v) {
  const d = v.device;
  if (d && d.table) return d.table + ' ' + (d.register !== undefined ? d.register : d.bit) + ' (' + d.ref + ')';
  return 'area ' + v.area + ' ' + (v.address || '');
}

// The server names every variable's quality; one it does not name has
// nothing vouching for it.
function quality(v) { return v.quality || 'bad'; }
function writable(v) { return v.writable !== undefined ? !!v.writable : v.area !== 0; }

async function api(path, body) {
  const init = body === undefined ? {} : {
    method: 'POST', headers: {'Content-Type': 'application/json'}, body: JSON.stringify(body),
  };
  const r = await fetch(path, Object.assign({credentials: 'same-origin'}, init));
  let data = {};
  try { data = await r.json(); } catch (e) { /* an empty or text answer */ }
  return {status: r.status, data};
}

// ---- variables table ------------------------------------------------------

function makeRow(v) {
  const tr = el('tr', {'data-name': v.name});
  const pick = el('input', {type: 'checkbox', class: 'trend-pick', title: 'overlay in the trend'});
  pick.checked = state.overlay.has(v.name);
  pick.addEventListener('change', () => {
    if (pick.checked) state.overlay.add(v.name); else state.overlay.delete(v.name);
    state.dirty = true;
  });
  const pickCell = td('');
  pickCell.appendChild(pick);
  const cells = {
    name: td('name', v.name), station: td('num', String(v.station)), place: td('place', placeText(v)),
    value: td('value num'),
    quality: td('quality'), age: td('age num'), reason: td('reason'),
  };
  tr.append(pickCell, cells.name, cells.station, cells.place, cells.value, cells.quality, cells.age, cells.reason);
  const writeCell = td('write-col');
  const row = {tr, cells, pick, input: null, result: null};
  tr.appendChild(writeCell);
  // A read-only view gets no fields at all, not merely hidden ones.
  if (!state.allowWrites) return row;
  if (writable(v)) {
    row.input = el('input', {class: 'write-value', type: 'text', placeholder: 'value', 'aria-label': 'value for ' + v.name});
    const go = el('button', {class: 'write-go', type: 'button'}, 'write');
    go.addEventListener('click', () => sendWrite(v.name, row));
    row.input.addEventListener('keydown', (e) => { if (e.key === 'Enter') sendWrite(v.name, row); });
    writeCell.append(row.input, go);
  }
  const read = el('button', {class: 'read-go', type: 'button'}, 'read');
  read.addEventListener('click', () => sendRead(v.name, row));
  row.result = el('span', {class: 'write-result'});
  writeCell.append(read, row.result);
  return row;
}

function parseWriteText(text) {
  const parts = text.split(',').map((s) => s.trim()).filter((s) => s.length > 0);
  const one = (s) => (s !== '' && !isNaN(Number(s)) ? Number(s) : s);
  return parts.length === 1 ? one(parts[0]) : parts.map(one);
}

function showOutcome(row, r) {
  const failed = r.status !== 200 || !r.data.ok;
  row.result.className = 'write-result' + (failed ? ' failed' : '');
  if (r.status !== 200) row.result.textContent = r.data.error || ('HTTP ' + r.status);
  else if (r.data.ok) row.result.textContent = r.data.value !== undefined ? 'read ' + formatValue(r.data.value) : 'ok';
  else row.result.textContent = 'given up: ' + (r.data.message || '');
}

async function sendWrite(name, row) {
  if (!row.input.value.trim()) return;
  row.result.className = 'write-result';
  row.result.textContent = 'writing…';
  showOutcome(row, await api('/api/write', {name, value: parseWriteText(row.input.value)}));
}

async function sendRead(name, row) {
  row.result.className = 'write-result';
  row.result.textContent = 'reading…';
  showOutcome(row, await api('/api/read', {name}));
}

function renderVariables() {
  const vars = (state.snapshot && state.snapshot.variables) || [];
  const body = document.querySelector('#variables tbody');
  for (const v of vars) {
    let row = state.rows.get(v.name);
    if (!row) {
      row = makeRow(v);
      state.rows.set(v.name, row);
      body.appendChild(row.tr);
      if (state.overlay.size === 0 && typeof v.value === 'number') {
        state.overlay.add(v.name);
        row.pick.checked = true;
      }
    }
    const q = quality(v);
    row.tr.className = q;
    row.cells.value.textContent = formatValue(v.value);
    row.cells.quality.textContent = q;
    // The age grows between snapshots too, so a host that stopped sending
    // shows ageing values rather than frozen ones.
    const since = Date.now() - state.snapshotAt;
    row.cells.age.textContent = formatAge(v.age_ms === null || v.age_ms === undefined ? v.age_ms : v.age_ms + since);
    row.cells.reason.textContent = v.reason || (v.ok ? '' : v.status || '');
    row.pick.disabled = typeof v.value !== 'number' && !state.history.has(v.name);
  }
}

// ---- stations and plan ----------------------------------------------------

function renderStations() {
  const stations = (state.snapshot && state.snapshot.stats && state.snapshot.stats.stations) || [];
  const busy = stations.map((s) => (s.exchanges || 0) * (s.response_mean_ms || 0));
  const total = busy.reduce((a, b) => a + b, 0);
  const body = document.querySelector('#stations tbody');
  body.replaceChildren(...stations.map((s, i) => {
    const tr = el('tr', {'data-station': s.station});
    const st = s.state || 'unknown';
    const when = (t) => String(t).replace(/^.*T/, '');
    const stateCell = td('state-' + st, st + (s.since ? ' since ' + when(s.since) : '') +
      (s.next_probe ? ', next probe ' + when(s.next_probe) : ''));
    const exc = Object.entries(s.exceptions || {}).map(([c, n]) => c + ':' + n).join(' ') || '0';
    tr.append(td('num', String(s.station)), stateCell, td('num', String(s.exchanges)), td('num', String(s.timeouts)),
      td('num skipped', String(s.skipped || 0)),
      td('num', String(s.crc_failures)), td('', exc), td('num', (s.response_mean_ms || 0).toFixed(2)),
      td('num', (s.response_max_ms || 0).toFixed(2)), td('num', total > 0 ? (100 * busy[i] / total).toFixed(1) + ' %' : '—'));
    return tr;
  }));
}

const PlanColumns = ['n', 'station', 'area', 'address', 'count', 'unit', 'frame', 'serves', 'read_along',
  'request_bytes', 'reply_bytes'];

function renderPlan(plan) {
  const box = document.getElementById('plan');
  const rows = Array.isArray(plan.requests) ? plan.requests : null;
  if (!rows || rows.length === 0) {
    box.replaceChildren(el('pre', {}, Object.keys(plan).length ? JSON.stringify(plan, null, 1) : 'no plan given'));
    return;
  }
  // JSON objects come with their keys sorted; a request reads better in
  // wire order (the known columns first, any others after them as given).
  const rank = (k) => { const i = PlanColumns.indexOf(k); return i < 0 ? PlanColumns.length : i; };
  const keys = [...new Set(rows.flatMap((r) => Object.keys(r)))].sort((a, b) => rank(a) - rank(b));
  const table = el('table');
  const head = el('tr');
  keys.forEach((k) => head.appendChild(el('th', {}, k)));
  table.appendChild(el('thead')).appendChild(head);
  const tbody = table.appendChild(el('tbody'));
  rows.forEach((r) => {
    const tr = tbody.appendChild(el('tr'));
    keys.forEach((k) => tr.appendChild(td('', typeof r[k] === 'object' ? JSON.stringify(r[k]) : formatValue(r[k]))));
  });
  const extra = Object.keys(plan).filter((k) => k !== 'requests');
  const parts = [table];
  if (extra.length) parts.push(el('p', {class: 'hint'}, extra.map((k) => k + ': ' + formatValue(plan[k])).join(', ')));
  box.replaceChildren(...parts);
}

// ---- frames ---------------------------------------------------------------

function addExchange(e) {
  state.trace.push(e);
  if (state.trace.length > TraceRows) state.trace.shift();
  state.dirty = true;
}

function renderTrace() {
  const body = document.querySelector('#trace tbody');
  const rows = state.trace.slice().reverse().flatMap((e) => {
    // A frame held back while its station is off scan never went on the
    // wire: it is no timeout, and is shown apart; so is a write given up as
    // the line failed, which the tool ended itself after the reopen.
    const withdrawn = e.outcome === 'withdrawn';
    const skipped = e.outcome === 'skipped' || withdrawn;
    const bad = e.outcome && e.outcome !== 'ok' && !skipped;
    const shown = skipped ? '' : (e.wire_request || e.request || '');
    const reply = skipped ? '' : (e.wire_reply || e.reply || '--');
    // When the driver's one request went as several, each wire request is
    // shown with its own reply, in the order they went; the outcome is the
    // driver's, on the last.
    const frames = !skipped && Array.isArray(e.wire_frames) && e.wire_frames.length > 1
      ? e.wire_frames.map((f) => ({request: f.request || '', reply: f.reply || '--'}))
      : [{request: shown, reply}];
    return frames.map((f, i) => {
      const last = i === frames.length - 1;
      const tr = el('tr', skipped ? {class: 'not-sent'} : {});
      tr.append(td('', (e.time || '').replace(/^.*T/, '')), td('num', String(e.station)), td('hex', f.request), td('hex', f.reply),
        td(last && bad ? 'outcome-bad' : (skipped ? 'outcome-skipped' : ''),
          withdrawn ? 'not sent (withdrawn: the line was down)' : skipped ? 'not sent (station off scan)' : (last ? (e.outcome || '') : 'wire request ' + (i + 1) + ' of ' + frames.length)),
        td('num', last && e.duration_us !== undefined ? String(e.duration_us) : ''),
        td('', last ? (e.meaning || '') : ''));
      return tr;
    });
  });
  body.replaceChildren(...rows);
  const notSent = state.trace.filter((e) => e.outcome === 'skipped' || e.outcome === 'withdrawn').length;
  document.getElementById('trace-count').textContent = state.trace.length + ' of the last ' + TraceRows +
    (notSent ? ', ' + notSent + ' not sent' : '');
}

// ---- trend ----------------------------------------------------------------

// A value that is not live (stale or bad) goes in as a gap: the trend draws
// no line through a time when nothing was read.
function recordHistory(snapshot, nowMs) {
  for (const v of snapshot.variables || []) {
    const live = typeof v.value === 'number' && quality(v) === 'good';
    let h = state.history.get(v.name);
    if (!h && typeof v.value !== 'number') continue;
    if (!h) { h = {t: [], v: [], lastT: 0}; state.history.set(v.name, h); }
    if (nowMs - h.lastT < TrendSampleMs) continue;
    h.lastT = nowMs;
    h.t.push(nowMs / 1000);
    h.v.push(live ? v.value : null);
    while (h.t.length && h.t[0] < (nowMs - TrendWindowMs) / 1000) { h.t.shift(); h.v.shift(); }
  }
}

// One time axis for the overlaid variables: the union of their sample times,
// with null where a variable has no sample. A variable's own missing samples
// are bridged; its gaps (null samples: not live) are not.
function trendData(names) {
  const times = [...new Set(names.flatMap((n) => (state.history.get(n) || {t: []}).t))].sort((a, b) => a - b);
  const index = new Map(times.map((t, i) => [t, i]));
  const series = names.map((n) => {
    const h = state.history.get(n) || {t: [], v: []};
    const out = new Array(times.length).fill(null);
    h.t.forEach((t, i) => { out[index.get(t)] = h.v[i]; });
    // Between two of its own samples a variable's line carries on over the
    // other variables' sample times; only its own gaps break it.
    let last = -1;
    h.t.forEach((t) => {
      const at = index.get(t);
      if (last >= 0 && out[last] !== null && out[at] !== null)
        for (let k = last + 1; k < at; ++k) out[k] = undefined;
      last = at;
    });
    return out;
  });
  return [times, ...series];
}

function trendGaps(names) {
  let gaps = 0;
  for (const n of names) gaps += (state.history.get(n) || {v: []}).v.filter((x) => x === null).length;
  return gaps;
}

const Colours = ['#1f77b4', '#d62728', '#2ca02c', '#ff7f0e', '#9467bd', '#8c564b', '#e377c2', '#17becf'];

function renderTrend() {
  const names = [...state.overlay].filter((n) => state.history.has(n));
  const box = document.getElementById('trend');
  document.getElementById('trend-hint').style.display = names.length ? 'none' : '';
  const key = names.join('\u0001') + (state.ownScales ? '\u0002own' : '');
  if (key !== state.chartKey) {
    if (state.chart) { state.chart.destroy(); state.chart = null; }
    state.chartKey = key;
    if (names.length) {
      // Own scales: each variable on a y scale and axis of its own, in its
      // colour, alternating left and right; shared: one axis for all.
      const scaleOf = (i) => (state.ownScales ? 'y' + i : 'y');
      const axes = state.ownScales
        ? names.map((n, i) => ({scale: scaleOf(i), side: i % 2 ? 1 : 3, size: 60, stroke: Colours[i % Colours.length], label: n}))
        : [{size: 60}];
      state.chart = new uPlot({
        width: Math.max(280, box.clientWidth), height: 260,
        scales: Object.fromEntries(names.map((n, i) => [scaleOf(i), {auto: true}])),
        series: [{}, ...names.map((n, i) => ({label: n, scale: scaleOf(i), stroke: Colours[i % Colours.length], spanGaps: false}))],
        axes: [{}, ...axes],
      }, trendData(names), box);
    }
  } else if (state.chart) {
    state.chart.setData(trendData(names));
  }
  const points = names.reduce((a, n) => a + state.history.get(n).t.length, 0);
  box.dataset.points = String(points);
  box.dataset.gaps = String(trendGaps(names));
  box.dataset.axes = String(names.length ? (state.ownScales ? names.length : 1) : 0);
}

window.addEventListener('resize', () => {
  if (state.chart) state.chart.setSize({width: Math.max(280, document.getElementById('trend').clientWidth), height: 260});
});

// ---- feed -----------------------------------------------------------------

// The header pill says whether what the page shows is live: the page's own
// link first, then the line, then the stations behind it.
function renderLink() {
  const link = document.getElementById('link');
  const s = state.snapshot;
  const stations = (s && s.stats && s.stats.stations) || [];
  let text = 'live';
  let cls = 'up';
  if (!state.linkUp) { text = 'disconnected'; cls = 'down'; }
  else if (s && s.line && s.line.state === 'down') { text = 'line down'; cls = 'down'; }
  else if (stations.length && stations.every((st) => st.state === 'offline')) { text = 'all stations offline'; cls = 'down'; }
  link.textContent = text;
  link.className = 'pill ' + cls;
  link.title = (s && s.line && s.line.reason) || '';
}

function takeSnapshot(s) {
  state.snapshot = s;
  state.snapshotAt = Date.now();
  recordHistory(s, Date.now());
  state.dirty = true;
}

// The frame trace and the chart are rebuilt at most this often: a fast line
// brings hundreds of frames a second, and redrawing 200 rows for each would
// keep the browser too busy to answer its user.
const HeavyRedrawMs = 500;

function frame(now) {
  if (state.dirty) state.heavyDirty = true;
  if (state.heavyDirty && state.snapshot && !state.paused && !(now - state.heavyAt < HeavyRedrawMs)) {
    state.heavyDirty = false;
    state.heavyAt = now;
    renderTrend();
    renderTrace();
  }
  if (state.dirty && state.snapshot) {
    state.dirty = false;
    renderVariables();
    renderStations();
    renderLink();
    document.getElementById('scan').textContent = 'scan ' + (state.snapshot.scan ?? '—') +
      (state.snapshot.stats ? ', ' + (state.snapshot.stats.scans_per_s || 0).toFixed(1) + ' scans/s' : '');
  }
  requestAnimationFrame(frame);
}

// The push comes as UTF-8 JSON in binary frames: the server sends the text
// it already has as it is, and the page decodes it once.
const utf8 = new TextDecoder();

function connect() {
  const ws = new WebSocket((location.protocol === 'https:' ? 'wss://' : 'ws://') + location.host + '/ws?frames=binary');
  ws.binaryType = 'arraybuffer';
  ws.onopen = () => { state.linkUp = true; renderLink(); };
  ws.onclose = () => { state.linkUp = false; renderLink(); setTimeout(connect, 2000); };
  ws.onmessage = (m) => {
    const msg = JSON.parse(typeof m.data === 'string' ? m.data : utf8.decode(m.data));
    if (msg.type === 'snapshot') takeSnapshot(msg.data);
    else if (msg.type === 'exchange') addExchange(msg.data);
    else if (msg.type === 'plan') renderPlan(msg.data);
  };
}

setInterval(() => { state.dirty = true; }, 1000);

document.getElementById('scales').addEventListener('click', (e) => {
  state.ownScales = !state.ownScales;
  e.target.textContent = state.ownScales ? 'one scale' : 'own scales';
  state.dirty = true;
});

document.getElementById('pause').addEventListener('click', (e) => {
  state.paused = !state.paused;
  e.target.textContent = state.paused ? 'resume' : 'pause';
  state.dirty = true;
});

async function start() {
  const config = await api('/api/config');
  state.allowWrites = !!config.data.allow_writes;
  document.body.classList.toggle('writes', state.allowWrites);
  document.getElementById('mode').textContent = state.allowWrites ? 'writes allowed' : 'read only';
  const [snap, plan, frames] = await Promise.all([api('/api/snapshot'), api('/api/plan'), api('/api/exchanges')]);
  (frames.data.exchanges || []).forEach(addExchange);
  renderPlan(plan.data || {});
  if (snap.data && snap.data.variables) takeSnapshot(snap.data);
  connect();
  requestAnimationFrame(frame);
}

start();
