// The population list: a tick box per population, in the order of the
// band-count file. The list is one stop of the Tab key: the arrow keys move
// within it, Space ticks, Alt+Up and Alt+Down move the population, Home and
// End go to the ends. Every change is told to on_change.
'use strict';

const pop_list = (() => {
  const empty_label = '(empty label)';

  function shown_name(entry) {
    return entry.label === '' ? empty_label : entry.label;
  }

  // entries: [{bytes, label, size, ticked, place, runs}]; runs above 1 for a
  // label the file has in separate runs (only its first run is counted).
  function create(ul, announce, on_change) {
    let entries = [];
    let current = 0; // the entry that holds the list's Tab stop

    function item(entry, i) {
      const li = document.createElement('li');
      li.classList.toggle('unticked', !entry.ticked);
      const box = document.createElement('input');
      box.type = 'checkbox';
      box.id = `pop-${entry.place}`;
      box.checked = entry.ticked;
      box.tabIndex = i === current ? 0 : -1;
      box.dataset.label = entry.label;
      box.dataset.bytes = entry.bytes;
      box.addEventListener('change', () => {
        entry.ticked = box.checked;
        li.classList.toggle('unticked', !entry.ticked);
        on_change();
      });
      box.addEventListener('focus', () => focus_entry(i, false));
      const label = document.createElement('label');
      label.htmlFor = box.id;
      label.className = entry.label === '' ? 'name empty' : 'name';
      label.textContent = shown_name(entry);
      label.title = shown_name(entry);
      const size = document.createElement('span');
      size.className = 'size';
      size.textContent = `${entry.size}`;
      size.title = 'individuals';
      size.setAttribute('aria-label', `${entry.size} individuals`);
      li.append(box, label, size);
      if (entry.runs > 1) {
        const note = document.createElement('span');
        note.className = 'runs';
        note.id = `pop-runs-${entry.place}`;
        note.textContent = `in ${entry.runs} separate runs: the tool counts only the first ` +
          `(${entry.size} individual${entry.size === 1 ? '' : 's'})`;
        box.setAttribute('aria-describedby', note.id);
        li.appendChild(note);
      }
      for (const [arrow, step, word] of [['\u2191', -1, 'up'], ['\u2193', 1, 'down']]) {
        const button = document.createElement('button');
        button.type = 'button';
        button.tabIndex = -1;
        button.textContent = arrow;
        button.setAttribute('aria-label', `Move ${shown_name(entry)} ${word}`);
        button.disabled = i + step < 0 || i + step >= entries.length;
        button.addEventListener('click', () => move(i, step, word));
        li.appendChild(button);
      }
      return li;
    }

    function draw(focus = null) {
      ul.textContent = '';
      entries.forEach((entry, i) => ul.appendChild(item(entry, i)));
      if (focus !== null) {
        const li = ul.children[current];
        let target = li.querySelector(focus === 'up' ? 'button:nth-of-type(1)' : focus === 'down' ? 'button:nth-of-type(2)' : 'input');
        if (target.disabled)
          target = li.querySelector('input');
        target.focus();
      }
    }

    function focus_entry(i, move_focus = true) {
      if (entries.length === 0)
        return;
      current = Math.max(0, Math.min(entries.length - 1, i));
      [...ul.querySelectorAll('input[type=checkbox]')].forEach((box, k) => { box.tabIndex = k === current ? 0 : -1; });
      if (move_focus)
        ul.children[current].querySelector('input').focus();
    }

    function move(index, step, what) {
      const to = index + step;
      if (to < 0 || to >= entries.length)
        return;
      const [entry] = entries.splice(index, 1);
      entries.splice(to, 0, entry);
      current = to;
      draw(what);
      announce(`${shown_name(entry)} moved to place ${to + 1} of ${entries.length}.`);
      on_change();
    }

    ul.addEventListener('keydown', (event) => {
      const box = event.target.closest('li') && event.target.closest('li').querySelector('input');
      if (!box)
        return;
      const i = [...ul.children].indexOf(box.closest('li'));
      const keys = {ArrowUp: -1, ArrowDown: 1};
      if (event.key in keys) {
        event.preventDefault();
        if (event.altKey)
          move(i, keys[event.key], 'box');
        else
          focus_entry(i + keys[event.key]);
      } else if (event.key === 'Home' || event.key === 'End') {
        event.preventDefault();
        focus_entry(event.key === 'Home' ? 0 : entries.length - 1);
      }
    });

    return {
      set(list) {
        entries = list;
        current = 0;
        draw();
      },
      entries: () => entries,
      ticked: () => entries.filter((e) => e.ticked),
      tick_all(ticked) {
        for (const e of entries)
          e.ticked = ticked;
        draw();
        on_change();
      },
      file_order() {
        entries.sort((a, b) => a.place - b.place);
        current = 0;
        draw();
        on_change();
      },
    };
  }

  return {create, shown_name, empty_label};
})();
