// The host side of the edge node's tests, on an independent decoder (the
// sparkplug-payload package). Reads lines from standard input and writes
// one JSON line for each:
//
//   decode: "<topic>\t<base64 payload>" -> {"topic", "timestamp", "seq",
//           "metrics": [{"name", "alias", "type", "value", "timestamp",
//           "isHistorical", "quality", "unit"}]}
//   encode: a JSON payload object ({"metrics": [{"name", "type", "value"}]})
//           -> {"base64": "<payload>"}
//
// Data messages name their metrics by alias only; as a host application does,
// the names and datatypes come from the births seen before them. The package
// decodes a value by its datatype, so each data metric is given the datatype
// of its birth before the package decodes it. Arrays are unpacked here from
// their bytes (elements little-endian; booleans after a four-byte count,
// packed from the highest bit).
'use strict';

const sparkplug = require('sparkplug-payload').get('spBv1.0');
const proto = require('sparkplug-payload/lib/sparkplugPayloadProto');
const readline = require('readline');

const Payload = proto.org.eclipse.tahu.protobuf.Payload;
const mode = process.argv[2] || 'decode';
const births = new Map(); // "<group>/<node>[/<device>]" -> Map(alias -> {name, datatype})

function plain(v) {
    if (v && typeof v === 'object' && typeof v.toNumber === 'function') return v.toNumber();
    if (Buffer.isBuffer(v) || v instanceof Uint8Array) return Buffer.from(v).toString('hex');
    return v;
}

function unpackArray(datatype, bytes) {
    const b = Buffer.from(bytes);
    const sizes = {23: 2, 24: 4, 27: 2, 28: 4, 30: 4};
    if (datatype === 32) {
        const count = b.readUInt32LE(0);
        const out = [];
        for (let i = 0; i < count; ++i) out.push((b[4 + (i >> 3)] & (0x80 >> (i & 7))) !== 0);
        return out;
    }
    const size = sizes[datatype];
    if (!size) return undefined;
    const out = [];
    for (let at = 0; at + size <= b.length; at += size) {
        if (datatype === 23) out.push(b.readInt16LE(at));
        else if (datatype === 24) out.push(b.readInt32LE(at));
        else if (datatype === 27) out.push(b.readUInt16LE(at));
        else if (datatype === 28) out.push(b.readUInt32LE(at));
        else out.push(b.readFloatLE(at));
    }
    return out;
}

function quality(properties) {
    if (!properties || !properties.Quality) return undefined;
    return plain(properties.Quality.value);
}

function unit(properties) {
    if (!properties || !properties.engUnit) return undefined;
    return plain(properties.engUnit.value);
}

function decode(topic, bytes) {
    const levels = topic.split('/');
    const kind = levels[2] || '';
    const key = [levels[1]].concat(levels.slice(3)).join('/');
    const raw = Payload.decode(bytes);
    const birth = kind === 'NBIRTH' || kind === 'DBIRTH';
    if (birth) births.set(key, new Map());
    const known = births.get(key) || new Map();
    for (const m of raw.metrics) {
        const alias = m.alias !== undefined && m.alias !== null ? plain(m.alias) : undefined;
        if (birth && alias !== undefined) known.set(alias, {name: m.name, datatype: m.datatype});
        if (!birth && alias !== undefined && known.has(alias) && !m.datatype)
            m.datatype = known.get(alias).datatype;
    }
    const decoded = sparkplug.decodePayload(Payload.encode(raw).finish());
    const out = {topic, timestamp: plain(decoded.timestamp), seq: plain(decoded.seq), metrics: []};
    (decoded.metrics || []).forEach((m, i) => {
        const alias = plain(m.alias);
        const info = known.get(alias);
        const datatype = raw.metrics[i].datatype;
        let value = plain(m.value);
        const bytes = raw.metrics[i].bytesValue;
        if (!raw.metrics[i].isNull && bytes && bytes.length && unpackArray(datatype, bytes))
            value = unpackArray(datatype, bytes);
        out.metrics.push({
            name: m.name || (info ? info.name : undefined),
            alias,
            datatype,
            value: value === undefined ? null : value,
            timestamp: plain(m.timestamp),
            isHistorical: m.isHistorical === true,
            quality: quality(m.properties),
            unit: unit(m.properties),
        });
    });
    return out;
}

const lines = readline.createInterface({input: process.stdin});
lines.on('line', (line) => {
    if (!line.trim()) return;
    if (mode === 'encode') {
        const bytes = sparkplug.encodePayload(JSON.parse(line));
        process.stdout.write(JSON.stringify({base64: Buffer.from(bytes).toString('base64')}) + '\n');
        return;
    }
    const tab = line.indexOf('\t');
    const topic = line.slice(0, tab);
    try {
        process.stdout.write(JSON.stringify(decode(topic, Buffer.from(line.slice(tab + 1), 'base64'))) + '\n');
    } catch (e) {
        process.stdout.write(JSON.stringify({topic, error: String(e)}) + '\n');
    }
});
