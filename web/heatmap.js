// The heatmap of band frequency: loci across, populations down, one cell per
// locus and population of the conversion, drawn from the tool's CSV table.
// One layout serves the canvas on the page, the PNG and the SVG.
'use strict';

const heatmap = (() => {
  // Viridis: its lightness grows steadily from 0 to 1, so the scale reads in
  // grey too (and with the common colour-vision deficiencies).
  const stops = ['#440154', '#482878', '#3e4a89', '#31688e', '#26828e', '#1f9e89', '#35b779', '#6ece58', '#fde725']
    .map((hex) => [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16)));
  const missing_fill = '#ffffff';
  const missing_mark = '#8a8a8a';
  const font = '12px system-ui, -apple-system, "Segoe UI", Roboto, sans-serif';
  const largest_canvas_side = 16000;

  function colour(frequency) {
    const f = Math.min(1, Math.max(0, frequency)) * (stops.length - 1);
    const i = Math.min(stops.length - 2, Math.floor(f));
    const t = f - i;
    const rgb = stops[i].map((c, k) => Math.round(c + (stops[i + 1][k] - c) * t));
    return `rgb(${rgb[0]}, ${rgb[1]}, ${rgb[2]})`;
  }

  // The most loci and populations a picture holds (a canvas side of
  // largest_canvas_side at the smallest cells); the table holds them all.
  const limits = {columns: 5400, rows: 1330};

  // The grid from the worker's summary of the table (see worker.js) and the
  // table's bytes, where each cell's row is read again when it is described.
  function model_of(summary, table) {
    const s = summary.shown;
    const names = csv.header(table).names;
    return {pops: summary.pops.slice(0, s.loci.length > 0 ? s.present.length / s.loci.length : 0),
            loci: s.loci, pops_count: summary.pops.length, loci_count: summary.loci_count,
            present: s.present, scored: s.scored, missing: s.missing, line_start: s.line_start, table,
            fields: names.length, frequency_field: names.indexOf('band_frequency')};
  }

  function cell(model, row, column) {
    const c = row * model.loci.length + column;
    return {present: model.present[c], scored: model.scored[c], missing: model.missing[c],
            get frequency() { return csv.row_texts(model.table, model.line_start[c], model.fields)[model.frequency_field]; }};
  }

  // A label or marker name cut to what a line can show.
  function cut(text, most = 80) {
    return text.length > most ? `${text.slice(0, most)}\u2026` : text;
  }

  function pop_name(pop) {
    return pop.label === '' ? '(empty label)' : pop.label;
  }

  function locus_name(locus) {
    return locus.marker ? `locus ${locus.locus} ${cut(locus.marker, 40)}` : `locus ${locus.locus}`;
  }

  function describe(model, row, column) {
    const c = cell(model, row, column);
    const locus = model.loci[column];
    const where = `${locus_name(locus)} (column ${locus.position}), population ${cut(pop_name(model.pops[row]))}`;
    if (c.scored === 0)
      return `${where}: nobody scored (${c.missing} missing)`;
    return `${where}: ${c.present} present / ${c.scored} scored, band frequency ${c.frequency}` +
           (c.missing > 0 ? ` (${c.missing} missing)` : '');
  }

  let measure = null;
  function text_width(text) {
    if (measure === null) {
      measure = document.createElement('canvas').getContext('2d');
      measure.font = font;
    }
    return measure.measureText(text).width;
  }

  // A label or marker name as drawn: cut with an ellipsis to a width.
  const most_label_width = 160;
  const most_marker_width = 90;
  function drawn_text(text, most) {
    let shown = cut(text, 60);
    while (shown.length > 1 && text_width(shown) > most)
      shown = `${shown.slice(0, -2)}\u2026`;
    return shown;
  }
  const drawn_label = (text) => drawn_text(text, most_label_width);

  // Positions of everything drawn, for a grid of as many loci and
  // populations as fit a canvas (the rest is in the table). On the page the
  // cells fit the width available; a saved picture has cells of a size of
  // its own (saved_cell) and a title.
  const saved_cell = 16;
  function layout(model, width_available, title = null) {
    const labels = model.pops.map((p) => drawn_label(pop_name(p)));
    const label_width = Math.ceil(labels.reduce((m, l) => Math.max(m, text_width(l)), 40)) + 10;
    const left = label_width;
    const widest_locus = text_width(String(model.loci.reduce((m, l) => Math.max(m, l.locus), 0)));
    let cell_width = title === null ? Math.floor((width_available - left - 20) / Math.max(1, model.loci.length)) : saved_cell;
    cell_width = Math.max(3, Math.min(40, cell_width));
    if (title !== null)
      width_available = left + model.loci.length * cell_width + 20;
    const cell_height = Math.max(12, Math.min(28, cell_width));
    const columns = Math.min(model.loci.length, Math.floor((largest_canvas_side - left - 20) / cell_width));
    const rows = Math.min(model.pops.length, Math.floor((largest_canvas_side - 120) / cell_height));
    // With marker names the axis shows them, upright, cut to most_marker_width.
    const markers = model.loci.some((l) => l.marker);
    const axis = markers ? model.loci.map((l) => drawn_text(l.marker || String(l.locus), most_marker_width)) : null;
    const axis_height = markers ? Math.ceil(axis.reduce((m, t) => Math.max(m, text_width(t)), 0)) : 0;
    const needed = markers ? Math.ceil(15 / cell_width) : Math.ceil((widest_locus + 6) / cell_width);
    let label_step = 1;
    for (let scale = 1; label_step < needed; scale *= 10)
      label_step = [1, 2, 5, 10].map((m) => m * scale).find((step) => step >= needed) || 10 * scale;
    const top = (title === null ? 34 : 54) + (markers ? axis_height - 6 : 0);
    const grid_width = columns * cell_width;
    const grid_height = rows * cell_height;
    const legend_top = top + grid_height + 18;
    // The mark of a cell nobody scored goes beside the scale, or under it in a narrow window.
    const legend_beside = width_available >= left + 420;
    const width = Math.max(left + grid_width + 20, legend_beside ? left + 420 : left + 230);
    const height = legend_top + (legend_beside ? 48 : 68);
    return {labels, axis, title, left, top, cell_width, cell_height, columns, rows, label_step, grid_width, grid_height, legend_top, legend_beside,
            width, height, shown_all: columns === model.loci_count && rows === model.pops_count};
  }

  // The drawing, as a list of shapes both the canvas and the SVG render.
  function shapes(model, box) {
    const list = [];
    const under_title = box.title === null ? 0 : 20;
    if (box.title !== null)
      list.push({kind: 'text', x: 4, y: 16, text: box.title, anchor: 'start', bold: true});
    list.push({kind: 'text', x: 4, y: 14 + under_title, text: 'band frequency (present / scored)', anchor: 'start'});
    list.push({kind: 'text', x: box.left - 6, y: box.top - 6, text: box.axis ? 'marker' : 'locus', anchor: 'end'});
    for (let c = box.label_step - 1; c < box.columns; c += box.label_step) {
      const x = box.left + c * box.cell_width + box.cell_width / 2;
      if (box.axis)
        list.push({kind: 'text', x: x + 4, y: box.top - 6, text: box.axis[c], anchor: 'start', upright: true});
      else
        list.push({kind: 'text', x, y: box.top - 6, text: String(model.loci[c].locus), anchor: 'middle'});
    }
    for (let r = 0; r < box.rows; ++r) {
      const y = box.top + r * box.cell_height;
      list.push({kind: 'text', x: box.left - 6, y: y + box.cell_height / 2 + 4, text: box.labels[r], anchor: 'end'});
      for (let c = 0; c < box.columns; ++c) {
        const x = box.left + c * box.cell_width;
        const v = cell(model, r, c);
        if (v.scored === 0) {
          list.push({kind: 'rect', x, y, w: box.cell_width, h: box.cell_height, fill: missing_fill});
          list.push({kind: 'line', x1: x, y1: y + box.cell_height, x2: x + box.cell_width, y2: y, stroke: missing_mark});
        } else {
          list.push({kind: 'rect', x, y, w: box.cell_width, h: box.cell_height, fill: colour(v.present / v.scored)});
        }
      }
    }
    list.push({kind: 'frame', x: box.left, y: box.top, w: box.grid_width, h: box.grid_height});
    // The legend: the scale from 0 to 1 and the mark of a cell nobody scored.
    const ly = box.legend_top;
    const steps = 50;
    for (let i = 0; i < steps; ++i)
      list.push({kind: 'rect', x: box.left + i * 4, y: ly, w: 4.5, h: 12, fill: colour(i / (steps - 1))});
    list.push({kind: 'frame', x: box.left, y: ly, w: steps * 4, h: 12});
    for (const t of [0, 0.25, 0.5, 0.75, 1])
      list.push({kind: 'text', x: box.left + t * steps * 4, y: ly + 26, text: String(t), anchor: 'middle'});
    const mx = box.legend_beside ? box.left + steps * 4 + 30 : box.left;
    const my = box.legend_beside ? ly : ly + 36;
    list.push({kind: 'rect', x: mx, y: my, w: 14, h: 12, fill: missing_fill});
    list.push({kind: 'line', x1: mx, y1: my + 12, x2: mx + 14, y2: my, stroke: missing_mark});
    list.push({kind: 'frame', x: mx, y: my, w: 14, h: 12});
    list.push({kind: 'text', x: mx + 20, y: my + 10, text: 'nobody scored', anchor: 'start'});
    return list;
  }

  function draw(canvas, model, box) {
    const scale = window.devicePixelRatio || 1;
    canvas.width = Math.round(box.width * scale);
    canvas.height = Math.round(box.height * scale);
    canvas.style.width = `${box.width}px`;
    canvas.style.height = `${box.height}px`;
    const context = canvas.getContext('2d');
    context.setTransform(scale, 0, 0, scale, 0, 0);
    context.fillStyle = '#ffffff';
    context.fillRect(0, 0, box.width, box.height);
    context.font = font;
    for (const s of shapes(model, box)) {
      if (s.kind === 'rect') {
        context.fillStyle = s.fill;
        context.fillRect(s.x, s.y, s.w, s.h);
      } else if (s.kind === 'line') {
        context.strokeStyle = s.stroke;
        context.lineWidth = 1;
        context.beginPath();
        context.moveTo(s.x1, s.y1);
        context.lineTo(s.x2, s.y2);
        context.stroke();
      } else if (s.kind === 'frame') {
        context.strokeStyle = '#333333';
        context.lineWidth = 1;
        context.strokeRect(s.x + 0.5, s.y + 0.5, s.w, s.h);
      } else {
        context.fillStyle = '#1b1b1b';
        context.font = s.bold ? `bold ${font}` : font;
        context.textAlign = s.anchor === 'middle' ? 'center' : s.anchor === 'end' ? 'right' : 'left';
        if (s.upright) {
          context.save();
          context.translate(s.x, s.y);
          context.rotate(-Math.PI / 2);
          context.fillText(s.text, 0, 0);
          context.restore();
        } else {
          context.fillText(s.text, s.x, s.y);
        }
      }
    }
  }

  // Markup as text; a character XML does not allow (the control bytes of a
  // label) becomes the replacement character, so that the file stays valid.
  function escape_xml(text) {
    return text.replace(/[\u0000-\u0008\u000b\u000c\u000e-\u001f\ufffe\uffff]/g, '\ufffd')
      .replace(/[\ud800-\udbff](?![\udc00-\udfff])|(?<![\ud800-\udbff])[\udc00-\udfff]/g, '\ufffd')
      .replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);
  }

  function svg_text(model, box) {
    const parts = [`<svg xmlns="http://www.w3.org/2000/svg" width="${box.width}" height="${box.height}" ` +
                   `viewBox="0 0 ${box.width} ${box.height}" font-family="sans-serif" font-size="12">`,
                   `<rect width="${box.width}" height="${box.height}" fill="#ffffff"/>`];
    for (const s of shapes(model, box)) {
      if (s.kind === 'rect')
        parts.push(`<rect x="${s.x}" y="${s.y}" width="${s.w}" height="${s.h}" fill="${s.fill}"/>`);
      else if (s.kind === 'line')
        parts.push(`<line x1="${s.x1}" y1="${s.y1}" x2="${s.x2}" y2="${s.y2}" stroke="${s.stroke}"/>`);
      else if (s.kind === 'frame')
        parts.push(`<rect x="${s.x + 0.5}" y="${s.y + 0.5}" width="${s.w}" height="${s.h}" fill="none" stroke="#333333"/>`);
      else
        parts.push(`<text x="${s.x}" y="${s.y}" text-anchor="${s.anchor}" fill="#1b1b1b"${s.bold ? ' font-weight="bold"' : ''}` +
                   `${s.upright ? ` transform="rotate(-90 ${s.x} ${s.y})"` : ''}>` +
                   `${escape_xml(s.text)}</text>`);
    }
    parts.splice(1, 0, `<title>${escape_xml(box.title || 'band frequency')}</title>`);
    parts.push('</svg>\n');
    return parts.join('\n');
  }

  // The cell under a point of the canvas (CSS pixels), or null.
  function cell_at(box, x, y) {
    const column = Math.floor((x - box.left) / box.cell_width);
    const row = Math.floor((y - box.top) / box.cell_height);
    if (x < box.left || y < box.top || column >= box.columns || row >= box.rows)
      return null;
    return {row, column};
  }

  return {limits, colour, model_of, cell, describe, layout, draw, svg_text, cell_at, cut};
})();
