// The tool's CSV tables (RFC 4180: a field with a comma, quote or line break
// is quoted, a quote inside doubled), read from their bytes. One reader for
// the worker, which sums a table up, and for the heatmap, which reads a
// cell's row again when it is described.
'use strict';

const csv = (() => {
  const quote = 34;
  const comma = 44;
  const line_feed = 10;
  const carriage_return = 13;

  // The index just after the field that starts at i.
  function field_end(bytes, i) {
    const n = bytes.length;
    if (bytes[i] === quote) {
      for (++i; i < n; ++i) {
        if (bytes[i] === quote) {
          if (bytes[i + 1] !== quote)
            return i + 1;
          ++i;
        }
      }
      return n;
    }
    while (i < n && bytes[i] !== comma && bytes[i] !== line_feed && bytes[i] !== carriage_return)
      ++i;
    return i;
  }

  // The bounds of the fields of the row at start (into bounds: start and end
  // of each, quotes included) and the index after the row's line break.
  function read_row(bytes, start, bounds, fields) {
    let i = start;
    for (let f = 0; f < fields; ++f) {
      bounds[2 * f] = i;
      i = field_end(bytes, i);
      bounds[2 * f + 1] = i;
      ++i; // the comma, or the line break
    }
    if (bytes[i - 1] === carriage_return && bytes[i] === line_feed)
      ++i;
    return i;
  }

  // A string of one character per byte, built in pieces: a spread of a long
  // field's bytes into one call would overflow the call's argument list.
  function byte_string(bytes) {
    const piece = 8192;
    const parts = [];
    for (let i = 0; i < bytes.length; i += piece)
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + piece)));
    return parts.join('');
  }

  const utf8 = new TextDecoder('utf-8', {fatal: true});
  const western = new TextDecoder('windows-1252');

  // Text to show: UTF-8, or else Windows' Western text (Latin-1).
  function shown_text(bytes) {
    try {
      return utf8.decode(bytes);
    } catch {
      return western.decode(bytes);
    }
  }

  // A field's bytes without its quotes and with its doubled quotes single.
  function field_bytes(bytes, start, end) {
    if (bytes[start] !== quote)
      return bytes.subarray(start, end);
    const inner = bytes.subarray(start + 1, end - 1);
    if (!inner.includes(quote))
      return inner;
    const out = [];
    for (let k = 0; k < inner.length; ++k) {
      out.push(inner[k]);
      if (inner[k] === quote)
        ++k;
    }
    return Uint8Array.from(out);
  }

  // A field as text, and as its bytes (a character each, as the page gives a
  // label back to the tool).
  function field(bytes, start, end) {
    const raw = field_bytes(bytes, start, end);
    return {bytes: byte_string(raw), text: shown_text(raw)};
  }

  // A field of digits as its number.
  function number(bytes, start, end) {
    let value = 0;
    for (let k = start; k < end; ++k)
      value = value * 10 + bytes[k] - 48;
    return value;
  }

  // The names of the header line's columns, and the index after it.
  function header(bytes) {
    const names = [];
    let i = 0;
    for (;;) {
      const end = field_end(bytes, i);
      names.push(field(bytes, i, end).text);
      if (end >= bytes.length || bytes[end] !== comma) {
        i = end;
        break;
      }
      i = end + 1;
    }
    if (bytes[i] === carriage_return)
      ++i;
    if (bytes[i] === line_feed)
      ++i;
    return {names, body: i};
  }

  // All fields of the row at start, as text.
  function row_texts(bytes, start, fields) {
    const bounds = new Int32Array(2 * fields);
    read_row(bytes, start, bounds, fields);
    const texts = [];
    for (let f = 0; f < fields; ++f)
      texts.push(field(bytes, bounds[2 * f], bounds[2 * f + 1]).text);
    return texts;
  }

  return {read_row, header, field, number, row_texts, byte_string, shown_text};
})();
