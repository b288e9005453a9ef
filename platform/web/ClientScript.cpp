// The page's script: sends the page's events with the values of its inputs, puts the answered form
// in place, shows queued messages, runs start-up scripts and starts timers and downloads.
#include "platform/web/Server.h"

namespace web {

// Returns the page's script. It is built once into a function-local static the first time it is
// asked for, and the same object is returned by reference on every later call. The script defines
// one object, IW, and exposes only boot, post and message. boot takes the first reply's session
// token, form key, upload limit and application name. Until boot has run, token and formKey are
// empty, and any event posted is sent with them empty. After boot, apply keeps both current from
// each reply.
const std::string& ClientScript() {
  // The raw string's JS delimiter lets the script hold )" sequences without ending the literal.
  // pump sends at most one request at a time: busy stays true until the reply or its failure is
  // handled, then the next queued event goes. Each event carries the inputs' values as posted.
  // replaceForm carries later typing over the reply through rebase; for example, sent 'ab', typed
  // on to 'abc', server answered 'AB', and the entry shows 'ABc'. assemble rebuilds markup from
  // held parts: held ['a','b','c'] and reply ['x',[1,2]] give 'xbc', and the held list becomes
  // ['x','b','c'].
  static const std::string js = R"JS('use strict';
var IW = (function () {
  var token = '', formKey = '', limit = 0, queue = [], busy = false, sent = {}, timers = [], messages = [];
  // Clicks held behind a message box at most (a gesture's clicks are a few).
  var MaxHeldClicks = 8;
  var ended = false;
  // The application's title: the caption of its message boxes.
  var appName = '';
  // The event on its way, and whether the server was asked to let a held poll go for a later one.
  var current = null, woke = false;
  // While a job of the session waits on the user's answer the page says that it is still open
  // (a page that falls silent was closed, and the job's question is refused).
  var alive = null;
  // The parts of the form's markup as the last reply gave them, and that reply's number: a reply
  // sends only the parts that changed and names the others by their place here.
  var parts = [], partsVersion = '0';

  function form() { return document.getElementById('iwForm'); }
  function keyOf(el) { return el.getAttribute('data-k'); }
  function valueOf(el) {
    if (el.type === 'checkbox' || el.type === 'radio') return el.checked ? '1' : '0';
    if (el.tagName === 'SELECT' && el.multiple) {
      var chosen = [];
      for (var i = 0; i < el.options.length; i++) if (el.options[i].selected) chosen.push(i);
      return chosen.join(',');
    }
    if (el.tagName === 'SELECT') return String(el.selectedIndex);
    return el.value;
  }
  function setValue(el, v) {
    if (el.type === 'checkbox' || el.type === 'radio') el.checked = v === '1';
    else if (el.tagName === 'SELECT' && el.multiple) {
      var chosen = String(v).split(',');
      for (var i = 0; i < el.options.length; i++) el.options[i].selected = chosen.indexOf(String(i)) >= 0;
    } else if (el.tagName === 'SELECT') el.selectedIndex = parseInt(v, 10);
    else el.value = v;
  }
  // The values of the page's inputs as they stand.
  function snapshot() {
    var snap = {}, els = form().querySelectorAll('[data-v]');
    for (var i = 0; i < els.length; i++) snap[keyOf(els[i])] = valueOf(els[i]);
    return snap;
  }
  function isText(el) { return el.tagName === 'TEXTAREA' || el.type === 'text' || el.type === 'password'; }
  function shiftOf(e) { return (e.shiftKey ? 's' : '') + (e.altKey ? 'a' : '') + (e.ctrlKey || e.metaKey ? 'c' : ''); }
  // A value the page had when it sent `base`, carried over the server's answer `server`: unchanged
  // it takes the server's value; text typed on after it stays behind the server's value.
  function rebase(el, value, base, server) {
    if (value === base) return server;
    if (isText(el) && typeof value === 'string' && value.indexOf(base) === 0) return server + value.slice(base.length);
    return value;
  }

  // Each event carries the page's values as they were when it happened.
  function post(ev) {
    if (ended) return;
    ev.snap = snapshot();
    queue.push(ev);
    // The server holds a poll while the session's job works; the user's event need not wait for it.
    if (busy && current && current.e === 'timer' && ev.e !== 'timer' && !woke) {
      woke = true;
      fetch('/event', { method: 'POST', body: new URLSearchParams({ s: token, e: 'wake' }), credentials: 'same-origin' })
        .catch(function () { /* the poll ends by itself */ });
    }
    pump();
  }
  function pump() {
    if (ended || busy || !queue.length) return;
    var ev = queue.shift(), body = ev.file ? new FormData() : new URLSearchParams(), k;
    // The session goes first: the server takes an upload's file only for a session it knows.
    body.append('s', token);
    body.append('fk', formKey);
    body.append('w', String(document.documentElement.clientWidth));
    body.append('h', String(document.documentElement.clientHeight));
    body.append('ck', document.cookie);
    body.append('pv', partsVersion);
    for (k in ev) if (k !== 'file' && k !== 'snap') body.append(k, ev[k]);
    for (k in ev.snap) body.append('v' + k, ev.snap[k]);
    if (ev.file) body.append('file', ev.file, ev.file.name);
    sent = ev.snap;
    current = ev;
    woke = false;
    busy = true;
    document.documentElement.classList.add('iwBusy');
    fetch(ev.file ? '/upload' : '/event', { method: 'POST', body: body, credentials: 'same-origin' })
      .then(function (r) {
        if (r.ok) return r.json().then(apply);
        var type = r.headers.get('Content-Type') || '';
        return r.text().then(function (text) {
          // The session has ended, or the server is busy: the server's own page replaces this one.
          if ((r.status === 410 || r.status === 503) && type.indexOf('text/html') === 0) { showPage(text); return; }
          // A poll the server was too busy for: the timers go on a moment later, without a message.
          if (r.status === 503 && ev.e === 'timer') { timers.push(setTimeout(prepare, 1000)); return; }
          throw new Error(type.indexOf('text/plain') === 0 && text ? text
            : 'The server could not handle the request (' + r.status + ').');
        });
      })
      .catch(function (e) {
        message(e instanceof TypeError ? 'The server cannot be reached.' : (e && e.message) || String(e));
      })
      .then(function () {
        busy = false;
        sent = {};
        document.documentElement.classList.remove('iwBusy');
        pump();
      });
  }

  function showPage(html) {
    ended = true;
    queue = [];
    timers.forEach(clearTimeout);
    timers = [];
    document.open();
    document.write(html);
    document.close();
  }

  function apply(r) {
    token = r.s;
    formKey = r.fk;
    if (r.parts) replaceForm(assemble(r.parts, String(r.pv)));
    else if (typeof r.html === 'string') { parts = []; partsVersion = '0'; replaceForm(r.html); }
    document.title = r.title;
    document.body.style.backgroundColor = r.bg || '';
    prepare();
    extras(r);
    keepAlive(!!r.ask);
  }

  function keepAlive(on) {
    if (!on || ended) { if (alive) clearInterval(alive); alive = null; return; }
    if (alive) return;
    alive = setInterval(function () {
      if (ended) { keepAlive(false); return; }
      fetch('/event', { method: 'POST', body: new URLSearchParams({ s: token, e: 'alive' }), credentials: 'same-origin' })
        .then(function (r) { if (r.status !== 204) keepAlive(false); })
        .catch(function () { /* the next one tries again */ });
    }, 15000);  // well inside the server's MaxPageSilence (60 s)
  }

  // The whole markup from a reply's parts: texts, and [first, count] runs of the parts held.
  function assemble(list, version) {
    var out = [], i, j, p;
    for (i = 0; i < list.length; i++) {
      p = list[i];
      if (typeof p === 'string') out.push(p);
      else for (j = p[0]; j < p[0] + p[1]; j++) out.push(parts[j]);
    }
    parts = out;
    partsVersion = version;
    return out.join('');
  }

  // Where the focus goes when a window of the page opens or closes, so that a keyboard user
  // never starts again at the top: a dialog that opens takes it (its FocusControl, else its first
  // control) and remembers the control it came from; one that closes gives it back there (to a
  // menu item's menu when the item is out of sight); a form shown again gets it back where it
  // was when the form was left.
  // A control to give the focus back to that could not take it yet (disabled while a job runs):
  // it gets it once it can, unless the user has put the focus somewhere first.
  // The control that had the focus last stands in for the focus when a reply finds it lost (the
  // control went disabled while a job ran).
  var openers = {}, formFocus = {}, pendingFocus = null, lastFocus = null;
  document.addEventListener('focusin', function (e) {
    var f = form();
    if (f && e.target instanceof Element) lastFocus = describeFocus(e.target, f);
    if (!replacing) pendingFocus = null;
  });
  function describeFocus(el, root) {
    if (!el || el === document.body || el === root || !root.contains(el)) return null;
    var top = el.closest('.iwMenuTop');
    return { k: keyOf(el), id: el.id || null, menu: top ? top.id : null };
  }
  function canFocus(el, root) {
    return !!el && root.contains(el) && !el.disabled && el.getClientRects().length > 0 && !el.closest('[inert]');
  }
  function findFocus(d, root) {
    if (!d) return null;
    var all = [d.k ? root.querySelector('[data-k="' + d.k + '"]') : null, d.id ? document.getElementById(d.id) : null,
      d.menu ? document.getElementById(d.menu) : null];
    for (var i = 0; i < all.length; i++) if (canFocus(all[i], root)) return all[i];
    return null;
  }
  function shownDialogs(root) {
    var out = [], all = root.querySelectorAll('[data-dialog]');
    for (var i = 0; i < all.length; i++) if (all[i].getClientRects().length) out.push(keyOf(all[i]));
    return out;
  }
  function focusQuietly(el) {
    replacing = true;
    try { el.focus(); } finally { replacing = false; }
  }
  function focusInto(m) {
    var k = m.getAttribute('data-focus'), el = k ? m.querySelector('[data-k="' + k + '"]') : null;
    if (!canFocus(el, m)) el = focusables(m)[0] || null;
    if (!el) return;
    focusQuietly(el);
    // An entry the window opens on has its text selected, so typing replaces it.
    if (isText(el) && el.select) el.select();
  }
  function moveFocus(old, nf, from, was, inDialog) {
    var oldName = old.getAttribute('data-form'), newName = nf.getAttribute('data-form'), el, i, k;
    if (oldName !== newName) {
      if (from) formFocus[oldName] = from;
      el = findFocus(formFocus[newName], nf);
      delete formFocus[newName];
      if (el && !nf.contains(document.activeElement)) focusQuietly(el);
      openers = {};
      return;
    }
    var now = shownDialogs(nf), lost = !nf.contains(document.activeElement);
    if (pendingFocus && lost) {
      el = findFocus(pendingFocus, nf);
      if (el) { pendingFocus = null; focusQuietly(el); lost = false; }
    }
    // A window that opens as another closes (a job's progress after its dialog) gives the focus
    // back where the first one would have.
    var back = null;
    for (i = 0; i < was.length; i++) {
      k = was[i];
      if (now.indexOf(k) >= 0) continue;
      el = findFocus(openers[k], nf);
      if (inDialog === k || lost) {
        back = openers[k] || null;
        if (el) focusQuietly(el);
        else if (back) pendingFocus = back;
      }
      delete openers[k];
    }
    for (i = now.length - 1; i >= 0; i--) {
      k = now[i];
      if (was.indexOf(k) >= 0) continue;
      var m = nf.querySelector('[data-k="' + k + '"]');
      if (!m || m.contains(document.activeElement) || messages.length) continue;
      openers[k] = back || from;
      focusInto(m);
      break;
    }
  }

  // A list whose options a reply leaves as they were stays the element it is, so that what the
  // browser keeps in it goes on across the reply: the focus, an open drop-down and the letters
  // typed so far (a list chosen by typing "Nit" must not start again at "i"). The reply's
  // selection and attributes are put on it, and the elements that hold it stay with it; all
  // else is the reply's.
  function sameOptions(a, b) {
    if (a.multiple !== b.multiple || a.options.length !== b.options.length) return false;
    for (var i = 0; i < a.options.length; i++) {
      var x = a.options[i], y = b.options[i];
      if (x.value !== y.value || x.textContent !== y.textContent || x.disabled !== y.disabled) return false;
    }
    return true;
  }
  // The pairs (new element -> old element) of the lists kept and of every element that holds
  // them, up to the form; null when no list is kept.
  function keptLists(old, nf) {
    if (old.getAttribute('data-form') !== nf.getAttribute('data-form')) return null;
    var map = new Map(), used = new Set(), all = old.querySelectorAll('select[data-k]'), i;
    for (i = 0; i < all.length; i++) {
      var o = all[i], n = nf.querySelector('select[data-k="' + keyOf(o) + '"]');
      if (!n || !sameOptions(o, n)) continue;
      var chain = [], po = o, pn = n, ok = true;
      for (;;) {
        if (map.has(pn)) { ok = map.get(pn) === po; break; }
        if (used.has(po) || po.tagName !== pn.tagName || (po === old) !== (pn === nf)) { ok = false; break; }
        chain.push([pn, po]);
        if (po === old) break;
        po = po.parentNode;
        pn = pn.parentNode;
      }
      if (!ok) continue;
      for (var j = 0; j < chain.length; j++) { map.set(chain[j][0], chain[j][1]); used.add(chain[j][1]); }
    }
    return map.size ? map : null;
  }
  function takeAttributes(el, from) {
    var i, a;
    for (i = el.attributes.length - 1; i >= 0; i--)
      if (!from.hasAttribute(el.attributes[i].name)) el.removeAttribute(el.attributes[i].name);
    for (i = 0; i < from.attributes.length; i++) {
      a = from.attributes[i];
      if (el.getAttribute(a.name) !== a.value) el.setAttribute(a.name, a.value);
    }
  }
  // Makes the old element show the new one, moving none of the kept elements.
  function graft(o, n, map) {
    var i, c;
    takeAttributes(o, n);
    if (o.tagName === 'SELECT') {
      for (i = 0; i < n.options.length; i++) takeAttributes(o.options[i], n.options[i]);
      if (o.multiple) for (i = 0; i < n.options.length; i++) o.options[i].selected = n.options[i].selected;
      else o.selectedIndex = n.selectedIndex;
      return;
    }
    var want = [], inner = [];
    for (c = n.firstChild; c; c = c.nextSibling) {
      if (map.has(c)) { want.push(map.get(c)); inner.push(c); } else want.push(c);
    }
    var keep = new Set(want);
    for (c = o.firstChild; c;) {
      var next = c.nextSibling;
      if (!keep.has(c)) o.removeChild(c);
      c = next;
    }
    var ref = o.firstChild;
    for (i = 0; i < want.length; i++) {
      if (want[i] === ref) ref = ref.nextSibling;
      else o.insertBefore(want[i], ref);
    }
    for (i = 0; i < inner.length; i++) graft(map.get(inner[i]), inner[i], map);
  }

  function replaceForm(html) {
    var old = form(), now = snapshot(), has = Object.prototype.hasOwnProperty;
    var a = document.activeElement, fk = a && old.contains(a) ? keyOf(a) : null, s0 = null, s1 = null;
    var from = a && old.contains(a) ? describeFocus(a, old) : lastFocus;
    var was = shownDialogs(old), dlg = a && a.closest ? a.closest('[data-dialog]') : null;
    var inDialog = dlg && old.contains(dlg) ? keyOf(dlg) : null;
    var entry = a && old.contains(a) ? widgetEntry(a) : null;
    // A menu item has no key of its own: it is found again by its name.
    var fid = !fk && a && a !== old && old.contains(a) && a.id ? a.id : null;
    if (fk) { try { s0 = a.selectionStart; s1 = a.selectionEnd; } catch (e) { s0 = null; } }
    var t = document.createElement('template');
    t.innerHTML = html;
    var nf = t.content.firstElementChild, kept = keptLists(old, nf), was0 = old;
    replacing = true;
    try {
      if (kept) { was0 = old.cloneNode(false); graft(old, nf, kept); nf = old; } else old.parentNode.replaceChild(nf, old);
    } finally { replacing = false; }
    initSelects(nf);
    restoreScroll(nf);
    // What the user did while the request was on its way stays, on top of the server's values.
    var els = nf.querySelectorAll('[data-v]');
    for (var i = 0; i < els.length; i++) {
      var el = els[i], k = keyOf(el);
      if (!has.call(sent, k)) continue;
      var server = valueOf(el);
      if (has.call(now, k) && now[k] !== sent[k]) setValue(el, rebase(el, now[k], sent[k], server));
      for (var q = 0; q < queue.length; q++) {
        var snap = queue[q].snap;
        if (snap && has.call(snap, k)) snap[k] = rebase(el, snap[k], sent[k], server);
      }
    }
    if (fk || fid) {
      var ne = fk ? nf.querySelector('[data-k="' + fk + '"]') : document.getElementById(fid);
      if (ne && !nf.contains(ne)) ne = null;
      if (ne && !ne.disabled && ne.getClientRects().length) {
        // Putting the focus back is no entering of the control.
        replacing = true;
        try { ne.focus(); } finally { replacing = false; }
        if (s0 !== null) { try { ne.setSelectionRange(s0, s1); } catch (e) { /* not a text input */ } }
      }
    }
    if (entry) restoreEntry(entry, nf);
    moveFocus(was0, nf, from, was, inDialog);
  }

  // Composite widgets walked with the arrow keys in the browser, one entry being their Tab stop:
  // a tree (data-tree, its entries data-tn), a list of pictures (role listbox, its options by
  // their place in the whole list, aria-posinset: the same picture may show another place after
  // a reply) and a tab strip (role tablist; its tabs and close buttons are made anew by every
  // reply). The entry that has the focus gets it back after a reply: the same tree entry, the
  // option of the same place, the tab of the same place; a tab's close button gives it to the tab
  // selected (after a close, the neighbour the server chose) when it is gone.
  // A strip gone with its last tab closed gives the focus to what its tabs show (aria-controls).
  function widgetEntry(el) {
    var box = el.closest('[data-tree]'), tabs, shown;
    if (box && el.hasAttribute('data-tn')) return { box: keyOf(box), sel: '[data-tn="' + el.getAttribute('data-tn') + '"]' };
    box = el.closest('[role=listbox]');
    if (box && el.matches('[role=option][aria-posinset]'))
      return { box: keyOf(box), sel: '[role=option][aria-posinset="' + el.getAttribute('aria-posinset') + '"]' };
    box = el.closest('[role=tablist]');
    if (box && el.matches('[role=tab]')) {
      tabs = siblingEntries(box, '[role=tab]');
      return { box: keyOf(box), sel: '[role=tab]', at: tabs.indexOf(el), panel: el.getAttribute('aria-controls') };
    }
    // A tab's close button stands beside the strip's tab list, in the same container.
    box = el.parentElement && el.parentElement.querySelector(':scope > [role=tablist]');
    shown = box && box.querySelector('[role=tab][aria-controls]');
    if (box) return { box: keyOf(box), sel: '[role=tab][aria-selected=true]', lost: true,
      panel: shown ? shown.getAttribute('aria-controls') : null };
    return null;
  }
  function restoreEntry(entry, root) {
    var box = root.querySelector('[data-k="' + entry.box + '"]'), el = box && box.querySelector(entry.sel), all;
    if ((entry.lost || !box) && root.contains(document.activeElement)) return;
    if (!box) {
      el = entry.panel ? document.getElementById(entry.panel) : null;
      if (canFocus(el, root)) focusQuietly(el);
      return;
    }
    if (box && entry.at >= 0) {
      all = siblingEntries(box, entry.sel);
      el = all[Math.min(entry.at, all.length - 1)];
    }
    if (!el || !canFocus(el, root) || document.activeElement === el) return;
    rove(box, el);
    focusQuietly(el);
  }
  // The entry becomes the widget's one Tab stop.
  function rove(box, el) {
    var all = box.querySelectorAll('[tabindex="0"]');
    for (var i = 0; i < all.length; i++) if (all[i] !== el && entryOf(box, all[i])) all[i].tabIndex = -1;
    el.tabIndex = 0;
  }
  function entryOf(box, el) {
    return el.matches(box.hasAttribute('data-tree') ? '[data-tn]' : '[role=option],[role=tab]');
  }
  function walkTo(box, el) {
    if (!el) return;
    rove(box, el);
    el.focus();
  }
  function siblingEntries(box, sel) { return Array.prototype.slice.call(box.querySelectorAll(sel)); }
  // Before the form's own keys: the arrows walk the widget, not the form's view.
  document.addEventListener('keydown', function (e) {
    var f = form(), t = e.target, code = e.keyCode || e.which, box, list, at;
    if (!f || !(t instanceof Element) || !f.contains(t) || messages.length || e.defaultPrevented) return;
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (t.hasAttribute('data-tn') && (box = t.closest('[data-tree]'))) {
      // Up and Down walk the entries shown, Home and End go to the ends; Right opens a folded
      // entry, else goes to its first child; Left folds an open one, else goes to its parent;
      // Enter chooses the entry. Folding is the server's, which renders the open entries.
      list = siblingEntries(box, '[data-tn]');
      at = list.indexOf(t);
      var open = t.getAttribute('aria-expanded'), parent = t.parentElement && t.parentElement.closest('[data-tn]');
      if (code === 40 || code === 38) walkTo(box, list[at + (code === 40 ? 1 : -1)]);
      else if (code === 36 || code === 35) walkTo(box, list[code === 36 ? 0 : list.length - 1]);
      else if (code === 39 && open === 'false') post({ e: 'toggle', c: keyOf(box), i: t.getAttribute('data-tn') });
      else if (code === 39 && open === 'true') walkTo(box, t.querySelector('[data-tn]'));
      else if (code === 37 && open === 'true') post({ e: 'toggle', c: keyOf(box), i: t.getAttribute('data-tn') });
      else if (code === 37 && parent && box.contains(parent)) walkTo(box, parent);
      else if (code === 13) post({ e: 'node', c: keyOf(box), i: t.getAttribute('data-tn') });
      else if (code !== 37 && code !== 39) return;
    } else if (t.matches('[role=option]') && (box = t.closest('[role=listbox]'))) {
      // The arrows go to the picture before or after (those in reach of the view are in the
      // page; past them the list scrolls on, and the server's reply brings the next ones), Home
      // and End to the first and last there; Enter and Space choose it.
      list = siblingEntries(box, '[role=option][aria-posinset]');
      list.sort(function (x, y) { return x.getAttribute('aria-posinset') - y.getAttribute('aria-posinset'); });
      at = list.indexOf(t);
      var step = code === 40 || code === 39 ? 1 : code === 38 || code === 37 ? -1 : 0;
      if (step && list[at + step]) walkTo(box, list[at + step]);
      else if (step) box.scrollTop += step * t.offsetHeight;
      else if (code === 36 || code === 35) walkTo(box, list[code === 36 ? 0 : list.length - 1]);
      else if (code === 13 || code === 32) t.click();
      else return;
    } else if (t.matches('[role=tab]') && (box = t.closest('[role=tablist]'))) {
      // Left and Right go round the tabs, Home and End to the ends; Enter and Space press the tab
      // as its button does.
      list = siblingEntries(box, '[role=tab]');
      at = list.indexOf(t);
      if (code === 37 || code === 39) walkTo(box, list[(at + (code === 39 ? 1 : list.length - 1)) % list.length]);
      else if (code === 36 || code === 35) walkTo(box, list[code === 36 ? 0 : list.length - 1]);
      else return;
    } else {
      return;
    }
    e.preventDefault();
    e.stopPropagation();
  }, true);

  // A modal window over the form (data-modal): what is beneath takes no clicks and no focus, and
  // the focus goes into the window when it is elsewhere (the control the server names, else the
  // window's first control that can take it).
  function modal() { var f = form(); return f ? f.querySelector(':scope > [data-modal]') : null; }
  function holdModal() {
    var f = form(), m = modal(), i;
    if (!f) return;
    for (i = 0; i < f.children.length; i++) f.children[i].inert = !!m && f.children[i] !== m;
    if (!m || m.contains(document.activeElement) || messages.length) return;
    var k = m.getAttribute('data-focus'), el = k ? m.querySelector('[data-k="' + k + '"]') : null;
    if (!el || el.disabled || !el.getClientRects().length) {
      var all = m.querySelectorAll('input,select,textarea,button'), j;
      for (el = null, j = 0; j < all.length && !el; j++) if (!all[j].disabled && all[j].getClientRects().length) el = all[j];
    }
    if (el) {
      el.focus();
      // An entry the window opens on has its text selected, so typing replaces it.
      if (isText(el) && el.select) el.select();
    }
  }
  // The window that holds the keyboard: a modal window, else a dialog (data-dialog) that has
  // the focus.
  function dialogOf(t) {
    var m = modal();
    if (m) return m;
    return t instanceof Element ? t.closest('[data-dialog]') : null;
  }
  // The controls of a window that take the focus, in page order.
  function focusables(m) {
    var all = m.querySelectorAll('input,select,textarea,button,[tabindex]'), list = [], i, el;
    for (i = 0; i < all.length; i++) {
      el = all[i];
      if (el.disabled || el.tabIndex < 0 || !el.getClientRects().length || el.closest('[inert]')) continue;
      // A group of radio buttons is one stop: its checked button, else its first.
      if (el.type === 'radio' && el.name && !el.checked) {
        var group = m.querySelectorAll('input[type=radio][name="' + CSS.escape(el.name) + '"]');
        if (group[0] !== el || Array.prototype.some.call(group, function (x) { return x.checked; })) continue;
      }
      list.push(el);
    }
    return list;
  }

  // Scrolling regions show where the server says they stand.
  function restoreScroll(root) {
    var r = root.querySelectorAll('[data-st]');
    for (var i = 0; i < r.length; i++) {
      r[i].scrollLeft = parseInt(r[i].getAttribute('data-sl'), 10) || 0;
      r[i].scrollTop = parseInt(r[i].getAttribute('data-st'), 10) || 0;
      r[i].iwPos = Math.round(r[i].scrollLeft) + ',' + Math.round(r[i].scrollTop);
    }
  }

  function initSelects(root) {
    var s = root.querySelectorAll('select[data-none]');
    for (var i = 0; i < s.length; i++) s[i].selectedIndex = -1;
  }

  function prepare() {
    holdModal();
    timers.forEach(clearTimeout);
    timers = [];
    // The form beneath a modal window waits for it: its timers start again once it has closed.
    var t = form().querySelectorAll('[data-timer]'), m = modal();
    for (var i = 0; i < t.length; i++) {
      if (m && !m.contains(t[i])) continue;
      (function (el) {
        var k = keyOf(el);
        timers.push(setTimeout(function () { post({ e: 'timer', c: k }); }, parseInt(el.getAttribute('data-timer'), 10)));
      })(t[i]);
    }
  }

  function extras(r) {
    (r.alerts || []).forEach(message);
    if (r.download) {
      var a = document.createElement('a');
      a.href = r.download;
      a.download = '';
      document.body.appendChild(a);
      a.click();
      a.remove();
    }
    (r.init || []).forEach(function (code) {
      try { (new Function(code))(); } catch (e) { message(String(e)); }
    });
  }

  // The focus before a message box took it, given back when the last message is closed.
  var focusBefore = null;
  function message(text) {
    messages.push(String(text));
    if (messages.length === 1) {
      focusBefore = document.activeElement;
      showMessage();
    }
  }
  function closeMessage(box) {
    messages.shift();
    if (messages.length) { showMessage(); return; }
    box.style.display = 'none';
    var back = focusBefore;
    focusBefore = null;
    if (back && back.isConnected && back !== document.body && !back.disabled) back.focus();
    sendHeld();
  }
  function showMessage() {
    var box = document.getElementById('iwMessage');
    if (!box) {
      box = document.createElement('div');
      box.id = 'iwMessage';
      // Named by its caption, the application's title, and described by its text, so that a
      // screen reader says what the box is and what it says, not only its button.
      box.innerHTML = '<div class="iwMessageBox" role="alertdialog" aria-modal="true" aria-labelledby="iwMessageCaption"' +
        ' aria-describedby="iwMessageText"><div class="iwMessageCaption" id="iwMessageCaption"></div>' +
        '<div class="iwMessageText" id="iwMessageText"></div><button type="button">OK</button></div>';
      box.querySelector('.iwMessageCaption').textContent = appName || document.title;
      box.querySelector('button').addEventListener('click', function () { closeMessage(box); });
      document.body.appendChild(box);
    }
    box.querySelector('.iwMessageText').textContent = messages[0];
    box.style.display = 'block';
    box.querySelector('button').focus();
  }

  function upload(input) {
    var file = input.files && input.files[0];
    if (!file) return;
    // An uploader may take less than the server's limit.
    var max = Number(input.getAttribute('data-max')) || limit;
    if (max && file.size > max) {
      message('The file is too large to upload (at most ' + Math.floor(max / 1024) + ' KiB).');
    } else {
      post({ e: 'upload', c: keyOf(input), file: file });
    }
    input.value = '';
  }

  // A click the user began on the page before a message box came over it (a reply with a message
  // arrived between the press and the release, or between the clicks of a double click) was meant
  // for the page: it is not lost on the box's backdrop (the browser makes no click of a press and a
  // release on different elements) but waits behind the message and goes once the last message is
  // closed. Each release of that one gesture is a click (the browser counts them in `detail`); a
  // new press on the backdrop is the box's. The control pressed is found again by its key, as a
  // reply may have put it anew.
  var pressedOn = null, held = [];
  document.addEventListener('mousedown', function (e) {
    var f = form(), t = e.target instanceof Element ? e.target.closest('[data-k]') : null;
    if (!messages.length) pressedOn = f && t && f.contains(t) ? keyOf(t) : null;
    else if (e.detail <= 1 || (e.target instanceof Element && e.target.closest('.iwMessageBox'))) pressedOn = null;
  }, true);
  document.addEventListener('mouseup', function (e) {
    var f = form(), t = pressedOn && f ? f.querySelector('[data-k="' + pressedOn + '"]') : null;
    if (!messages.length || !t || !(e.target instanceof Element) || e.target.closest('.iwMessageBox') ||
        held.length >= MaxHeldClicks) return;
    var ev = clickEvent(t, e);
    if (ev) held.push(ev);
  }, true);
  // A reply that arrives between the press and the release (one the press itself asked for, by
  // taking the focus from an entry that reports its leaving) may put the pressed control anew:
  // the browser then makes no click (or one on an element holding both), and the click would be
  // lost. A release on the same place of the same control, found by its key, is that click: it is
  // made on the new control, and the browser's own is let go.
  var pressedAt = null, madeClick = null;
  function placeOf(el) {
    var c = el.closest('[data-k]'), path = [];
    if (!c) return null;
    for (var n = el; n !== c; n = n.parentElement) path.push(Array.prototype.indexOf.call(n.parentElement.children, n));
    return { el: el, k: keyOf(c), path: path.join('/') };
  }
  document.addEventListener('mousedown', function (e) {
    var f = form();
    madeClick = null;
    pressedAt = !messages.length && e.button === 0 && f && e.target instanceof Element && f.contains(e.target)
      ? placeOf(e.target) : null;
  }, true);
  document.addEventListener('mouseup', function (e) {
    var f = form(), p = pressedAt, at;
    pressedAt = null;
    if (!p || p.el.isConnected || messages.length || e.button !== 0 || !f || !(e.target instanceof Element) ||
        !f.contains(e.target)) return;
    at = placeOf(e.target);
    if (!at || at.k !== p.k || at.path !== p.path) return;
    madeClick = e.target;
    // The browser's click, if it makes one, follows at once, in this same task.
    setTimeout(function () { madeClick = null; }, 0);
    e.target.dispatchEvent(new MouseEvent('click', { bubbles: true, cancelable: true, view: window, detail: e.detail,
      clientX: e.clientX, clientY: e.clientY, screenX: e.screenX, screenY: e.screenY, button: 0,
      shiftKey: e.shiftKey, altKey: e.altKey, ctrlKey: e.ctrlKey, metaKey: e.metaKey }));
  }, true);
  document.addEventListener('click', function (e) {
    if (!madeClick || !e.isTrusted) return;
    madeClick = null;
    e.stopImmediatePropagation();
    e.preventDefault();
  }, true);
  document.addEventListener('keydown', function () { madeClick = null; }, true);
  function sendHeld() {
    var list = held;
    held = [];
    pressedOn = null;
    list.forEach(post);
  }
  // The event a click on a picture that hears the point, or on a control that hears clicks,
  // sends; null for anything else.
  function clickEvent(t, e) {
    var pic = t.closest('img[data-xy]');
    if (pic) {
      // The point in the picture's own pixels, whatever size the page draws it at.
      var box = pic.getBoundingClientRect(), sx = pic.naturalWidth && box.width ? pic.naturalWidth / box.width : 1;
      var sy = pic.naturalHeight && box.height ? pic.naturalHeight / box.height : 1;
      // The second click of a double click says so ('d'): it is the double click, not a click.
      return { e: 'click', c: keyOf(pic), x: String(Math.max(0, Math.floor((e.clientX - box.left) * sx))),
        y: String(Math.max(0, Math.floor((e.clientY - box.top) * sy))),
        sh: shiftOf(e) + (e.detail > 1 && e.detail % 2 === 0 ? 'd' : '') };
    }
    var c = t.closest('[data-click]');
    return c && !c.disabled && !c.hasAttribute('data-js') && c.getAttribute('data-click') !== 'self'
      ? { e: 'click', c: c.getAttribute('data-ek') || keyOf(c) } : null;
  }
  document.addEventListener('click', function (e) {
    var f = form();
    if (!f || !(e.target instanceof Element) || !f.contains(e.target)) return;
    var item = e.target.closest('[data-item]');
    if (item) {
      var bar = item.closest('[data-menu]');
      if (bar) post({ e: 'menu', c: keyOf(bar), i: item.getAttribute('data-item') });
      return;
    }
    var node = e.target.closest('[data-node]'), tree = node && node.closest('[data-tree]');
    if (tree) {
      post({ e: node.hasAttribute('data-toggle') ? 'toggle' : 'node', c: keyOf(tree), i: node.getAttribute('data-node') });
      return;
    }
    var pic = e.target.closest('img[data-xy]');
    if (pic) {
      post(clickEvent(pic, e));
      return;
    }
    var cell = e.target.closest('td'), grid = cell && cell.closest('table[data-cell]');
    if (grid) {
      post({ e: 'cell', c: keyOf(grid), r: String(cell.parentNode.rowIndex), col: String(cell.cellIndex) });
      return;
    }
    var t = e.target.closest('[data-click],[data-js]');
    if (!t || t.disabled) return;
    if (t.hasAttribute('data-js')) {
      var ok;
      try { ok = (new Function(t.getAttribute('data-js'))).call(t); } catch (x) { message(String(x)); ok = false; }
      if (ok === false) { e.preventDefault(); return; }
    }
    // An area that hears clicks on itself only (a window's client area) leaves those on its
    // controls alone.
    if (t.getAttribute('data-click') === 'self' && t !== e.target) return;
    if (t.hasAttribute('data-click')) post({ e: 'click', c: t.getAttribute('data-ek') || keyOf(t) });
  });

  document.addEventListener('change', function (e) {
    var t = e.target, f = form();
    if (!f || !(t instanceof Element) || !f.contains(t)) return;
    if (t.hasAttribute('data-upload')) { upload(t); return; }
    if (!t.hasAttribute('data-change')) return;
    if (t.type === 'radio' && !t.checked) return;
    post({ e: 'change', c: keyOf(t) });
  });

  // A key event goes out once the key has changed the text (its input event), or at its key-up
  // when it changes nothing, so that each carries the text as that key left it.
  var pendingKey = null;
  function flushKey() {
    if (!pendingKey) return;
    var p = pendingKey;
    pendingKey = null;
    post({ e: 'key', c: p.k, which: p.code });
  }
  // Keys the form asked for (data-keys), while no entry has the focus; those of data-ekeys in an
  // entry too (the entry does not see them).
  document.addEventListener('keydown', function (e) {
    var f = form(), t = e.target, keys = f && f.getAttribute('data-keys');
    if (!keys || messages.length || modal()) return;
    var entry = t instanceof Element && t.closest('input,textarea,select,[contenteditable]');
    if (entry) keys = f.getAttribute('data-ekeys') || '';
    var code = e.keyCode || e.which, want = code + (e.ctrlKey || e.metaKey ? 65536 : 0);
    // Esc in a dialog is the dialog's.
    if (code === 27 && t instanceof Element && t.closest('[data-dialog]')) return;
    if (keys.split(',').indexOf(String(want)) < 0) return;
    e.preventDefault();
    if (entry) e.stopImmediatePropagation();
    post({ e: 'formkey', which: String(code), sh: shiftOf(e) });
  });
  // A paste outside the page's entries goes to the form's paste uploader: a picture as the
  // browser holds it, text as a small text file.
  function pasteFile(file) {
    var f = form(), k = f && f.getAttribute('data-paste');
    if (!k || !file) return;
    if (limit && file.size > limit) message('The pasted content is too large (at most ' + Math.floor(limit / 1024) + ' KiB).');
    else post({ e: 'upload', c: k, file: file });
  }
  function textFile(text) { return new File([text], 'clipboard.txt', { type: 'text/plain' }); }
  document.addEventListener('paste', function (e) {
    var f = form(), t = e.target, d = e.clipboardData;
    if (!f || !f.hasAttribute('data-paste') || !d || messages.length || modal()) return;
    if (t instanceof Element && t.closest('input,textarea,select,[contenteditable]')) return;
    var file = null, i;
    for (i = 0; i < d.items.length && !file; i++)
      if (d.items[i].kind === 'file' && /^image\//.test(d.items[i].type)) file = d.items[i].getAsFile();
    if (!file && d.getData('text/plain')) file = textFile(d.getData('text/plain'));
    if (!file) return;
    e.preventDefault();
    pasteFile(file);
  });
  // A paste command clicked: the clipboard is read where the browser lets the page read it.
  window.PasteClipboard = function () {
    var c = navigator.clipboard;
    if (!c || !window.isSecureContext || !c.read) {
      message('Press Ctrl+V over the pages to paste what the browser holds.');
      return false;
    }
    c.read().then(function (items) {
      for (var i = 0; i < items.length; i++) {
        var types = items[i].types, img = types.filter(function (x) { return /^image\//.test(x); })[0];
        if (img) return items[i].getType(img).then(function (b) { pasteFile(new File([b], 'clipboard.png', { type: img })); });
        if (types.indexOf('text/plain') >= 0) return items[i].getType('text/plain').then(function (b) { return b.text(); })
          .then(function (t) { pasteFile(textFile(t)); });
      }
    }).catch(function () { message('Press Ctrl+V over the pages to paste what the browser holds.'); });
    return false;
  };
  // A message box holds the keyboard while it shows: Esc and Enter close it, Tab stays on its
  // button.
  document.addEventListener('keydown', function (e) {
    var box = document.getElementById('iwMessage'), code = e.keyCode || e.which;
    if (!messages.length || !box) return;
    if (code === 27 || code === 13) {
      e.preventDefault();
      e.stopImmediatePropagation();
      closeMessage(box);
    } else if (code === 9) {
      e.preventDefault();
      box.querySelector('button').focus();
    }
  }, true);
  // Enter in an entry of a dialog with a default button is the dialog's, not the form's.
  function defaultOfDialog(t) {
    var d = t.closest('[data-dialog]');
    return !!d && d.hasAttribute('data-defbtn');
  }
  document.addEventListener('keydown', function (e) {
    var t = e.target, f = form();
    if (!f || !(t instanceof Element) || !t.matches('input[type=text][data-k],input[type=password][data-k]') ||
        !f.contains(t)) return;
    var code = String(e.keyCode || e.which);
    if (t.hasAttribute('data-key')) {
      flushKey();
      pendingKey = { k: keyOf(t), code: code };
      if (code === '13') { e.preventDefault(); flushKey(); }
    } else if (code === '13' && f.hasAttribute('data-default') && !t.closest('[data-modal]') && !defaultOfDialog(t)) {
      e.preventDefault();
      post({ e: 'default' });
    }
  });
  // The keyboard reaches the menus and the pictures that act: Enter (and Space) on a picture or on
  // a menu item acts as a click; Enter, Space or Down on a menu that holds items opens it, the
  // arrows walk it (Left and Right go on to the next menu) and Esc closes it.
  function openMenu(top, on) {
    top.classList.toggle('iwOpen', on);
    if (top.hasAttribute('aria-expanded')) top.setAttribute('aria-expanded', on ? 'true' : 'false');
  }
  document.addEventListener('keydown', function (e) {
    var t = e.target, f = form(), code = e.keyCode || e.which;
    if (!f || !(t instanceof Element) || !f.contains(t) || messages.length || e.defaultPrevented) return;
    if (e.altKey || e.ctrlKey || e.metaKey) return;
    if (t.matches('img[role=button]')) {
      if (code !== 13 && code !== 32) return;
      // Enter and Space act as the key is let go on the picture (below), neither scrolling the
      // page. The click runs in the key's own handler, so that what it opens (a file selection)
      // opens as surely as for a click; at key-down, a file selection asked for at once was at
      // times not opened (a mouse click comes a whole press later too).
      e.preventDefault();
      if (!e.repeat) keyOn = { el: t, code: code };
      return;
    }
    var top = t.closest('.iwMenuTop'), bar = top && top.closest('[data-menu]');
    if (!bar) return;
    var tops = Array.prototype.slice.call(bar.querySelectorAll(':scope > .iwMenuTop[tabindex]'));
    var items = Array.prototype.slice.call(top.querySelectorAll(':scope > .iwMenuDrop > .iwMenuItem'));
    var at = items.indexOf(t), n;
    if (code === 37 || code === 39) {
      e.preventDefault();
      openMenu(top, false);
      n = tops[(tops.indexOf(top) + (code === 39 ? 1 : tops.length - 1)) % tops.length];
      if (n) n.focus();
    } else if (code === 27) {
      if (!top.classList.contains('iwOpen')) return;
      e.preventDefault();
      openMenu(top, false);
      top.focus();
    } else if (at < 0) {
      if (items.length && (code === 13 || code === 32 || code === 40)) {
        e.preventDefault();
        openMenu(top, true);
        items[0].focus();
      } else if (!items.length && (code === 13 || code === 32)) {
        e.preventDefault();
        t.click();
      }
    } else if (code === 38 || code === 40) {
      e.preventDefault();
      items[(at + (code === 40 ? 1 : items.length - 1)) % items.length].focus();
    } else if (code === 13 || code === 32) {
      e.preventDefault();
      openMenu(top, false);
      top.focus();
      t.click();
    }
  });
  // The picture Enter or Space went down on, and the key: it acts when that key is let go on it.
  var keyOn = null;
  document.addEventListener('keyup', function (e) {
    var t = e.target, on = keyOn;
    if (!on || (e.keyCode || e.which) !== on.code) return;
    keyOn = null;
    e.preventDefault();
    // A reply that came meanwhile has put a new picture in its place: it is the same one.
    if (!(t instanceof Element) || !t.matches('img[role=button]') || messages.length) return;
    if (t === on.el || (on.el.id && t.id === on.el.id)) t.click();
  });
  // A menu opened from the keyboard closes when the focus leaves it.
  document.addEventListener('focusout', function (e) {
    var t = e.target, top = t instanceof Element ? t.closest('.iwMenuTop') : null;
    if (!top || !top.classList.contains('iwOpen')) return;
    if (!(e.relatedTarget instanceof Element) || !top.contains(e.relatedTarget)) openMenu(top, false);
  });
  // In a modal window (or a dialog that has the focus) Esc presses its cancel button and Enter
  // in an entry, a list or a check box its default button, as their keys do in a desktop
  // window; Tab and Shift+Tab go round its controls and never leave it.
  document.addEventListener('keydown', function (e) {
    var t = e.target, m = dialogOf(t), code = e.keyCode || e.which, k = null, f = form();
    // An entry that sends its keys has taken Enter for itself already; the window's default
    // button answers it all the same.
    if (!m || messages.length || (e.defaultPrevented && !(code === 13 && t instanceof Element && t.hasAttribute('data-key'))))
      return;
    if (code === 9) {
      var list = focusables(m), at = list.indexOf(document.activeElement);
      if (!list.length) { e.preventDefault(); return; }
      if (at < 0 || (e.shiftKey ? at === 0 : at === list.length - 1)) {
        e.preventDefault();
        list[at < 0 ? 0 : e.shiftKey ? list.length - 1 : 0].focus();
      }
      return;
    }
    if (code === 27) k = m.getAttribute('data-cancel');
    else if (code === 13 && t instanceof Element && m.contains(t) &&
             t.matches('input[type=text],input[type=password],input[type=checkbox],input[type=radio],select'))
      k = m.getAttribute('data-defbtn');
    var b = k && f ? f.querySelector('[data-k="' + k + '"]') : null;
    if (!b || b.disabled) return;
    e.preventDefault();
    post({ e: 'click', c: k });
  });
  // Keys a memo asked for (data-keys) go to the server with its text; leaving a memo that asks
  // for it (data-exit) too, unless the reply is putting the page in place.
  var replacing = false;
  document.addEventListener('keydown', function (e) {
    var t = e.target, f = form();
    if (!f || !(t instanceof Element) || !t.matches('textarea[data-keys]') || !f.contains(t)) return;
    var code = e.keyCode || e.which, want = code + (e.ctrlKey || e.metaKey ? 65536 : 0);
    if (t.getAttribute('data-keys').split(',').indexOf(String(want)) < 0) return;
    e.preventDefault();
    e.stopPropagation();
    t.iwDone = true;
    post({ e: 'key', c: keyOf(t), which: String(code), sh: shiftOf(e) });
  });
  document.addEventListener('focusout', function (e) {
    var t = e.target, f = form();
    if (replacing || !f || !(t instanceof Element) || !t.hasAttribute('data-exit') || !f.contains(t) || t.iwDone) return;
    post({ e: 'exit', c: keyOf(t) });
  });
  document.addEventListener('input', function (e) {
    if (pendingKey && e.target instanceof Element && keyOf(e.target) === pendingKey.k) flushKey();
  });
  document.addEventListener('keyup', flushKey);

  // Input events a control asked for (data-ev, a set of bits) go to the server: keys, entering
  // and leaving, double clicks and the mouse, with the point in the control's own pixels. Mouse
  // moves go at most every 100 ms, and a newer one replaces one still waiting to be sent.
  var inputBits = { keydown: 1, keypress: 2, keyup: 4, focusin: 8, focusout: 16, dblclick: 32, mousedown: 64,
    mouseup: 128, mousemove: 256 };
  var moveWait = null, moveNext = null, moveLast = 0;
  function sendMove() {
    moveWait = null;
    var ev = moveNext;
    moveNext = null;
    if (!ev) return;
    moveLast = Date.now();
    for (var i = 0; i < queue.length; i++) {
      var q = queue[i];
      if (q.e === 'input' && q.ie === '256' && q.c === ev.c) { q.x = ev.x; q.y = ev.y; q.sh = ev.sh; return; }
    }
    post(ev);
  }
  function inputEvent(e) {
    var f = form(), bit = inputBits[e.type];
    if (replacing || ended || !f || !(e.target instanceof Element) || !f.contains(e.target)) return;
    var el = e.target.closest('[data-ev]');
    if (!el || !f.contains(el) || !(parseInt(el.getAttribute('data-ev'), 10) & bit)) return;
    // The focus moving within one control neither enters nor leaves it.
    if (bit & 24 && e.relatedTarget instanceof Element && el.contains(e.relatedTarget)) return;
    var ev = { e: 'input', c: el.getAttribute('data-ek') || keyOf(el), ie: String(bit), sh: shiftOf(e) };
    if (bit & 7) {
      ev.which = String(e.keyCode || e.which || 0);
      if (bit === 2) ev.ch = e.key && e.key.length <= 2 ? e.key : (e.keyCode === 13 ? '\r' : String.fromCharCode(e.charCode || 0));
    } else if (bit >= 32) {
      var box = el.getBoundingClientRect();
      ev.x = String(Math.round(e.clientX - box.left));
      ev.y = String(Math.round(e.clientY - box.top));
      ev.b = String(e.button || 0);
      ev.sh += (e.buttons & 1 ? 'l' : '') + (e.buttons & 2 ? 'r' : '') + (e.buttons & 4 ? 'm' : '') + (bit === 32 ? 'd' : '');
    }
    if (bit !== 256) { post(ev); return; }
    moveNext = ev;
    if (!moveWait) moveWait = setTimeout(sendMove, Math.max(0, 100 - (Date.now() - moveLast)));
  }
  for (var inputType in inputBits) document.addEventListener(inputType, inputEvent, true);

  // A splitter (data-split) follows the pointer while it is dragged and tells the server where it
  // was let go; with the focus on it, Left and Right move it a step (Home and End to its ends).
  function splitTo(bar, left) {
    var lo = parseInt(bar.getAttribute('data-min'), 10) || 0, hi = parseInt(bar.getAttribute('data-max'), 10) || 0;
    left = Math.max(lo, Math.min(hi, Math.round(left)));
    if (String(left) === bar.getAttribute('aria-valuenow')) return;
    bar.style.left = left + 'px';
    bar.setAttribute('aria-valuenow', String(left));
    post({ e: 'split', c: keyOf(bar), x: String(left) });
  }
  document.addEventListener('mousedown', function (e) {
    var f = form(), bar = e.target instanceof Element ? e.target.closest('[data-split]') : null;
    if (!f || !bar || !f.contains(bar) || e.button !== 0 || messages.length) return;
    e.preventDefault();
    bar.focus();
    var x0 = e.clientX, left0 = bar.offsetLeft, lo = parseInt(bar.getAttribute('data-min'), 10) || 0;
    var hi = parseInt(bar.getAttribute('data-max'), 10) || 0, at = left0;
    function move(m) {
      at = Math.max(lo, Math.min(hi, left0 + m.clientX - x0));
      bar.style.left = at + 'px';
    }
    function up() {
      document.removeEventListener('mousemove', move, true);
      document.removeEventListener('mouseup', up, true);
      if (at !== left0) splitTo(bar, at);
    }
    document.addEventListener('mousemove', move, true);
    document.addEventListener('mouseup', up, true);
  });
  // Before the form's own keys: the arrows move the splitter, not the form's view.
  document.addEventListener('keydown', function (e) {
    var f = form(), bar = e.target instanceof Element ? e.target : null, code = e.keyCode || e.which;
    if (!f || !bar || !bar.hasAttribute('data-split') || !f.contains(bar) || messages.length) return;
    if (e.altKey || e.ctrlKey || e.metaKey || [35, 36, 37, 39].indexOf(code) < 0) return;
    e.preventDefault();
    e.stopPropagation();
    var step = parseInt(bar.getAttribute('data-split'), 10) || 10, now = parseInt(bar.getAttribute('aria-valuenow'), 10) || 0;
    splitTo(bar, code === 36 ? -Infinity : code === 35 ? Infinity : now + (code === 37 ? -step : step));
  }, true);

  // A form that follows the window hears of its new size once the resizing has paused.
  var resizeTimer = null;
  window.addEventListener('resize', function () {
    if (resizeTimer) clearTimeout(resizeTimer);
    resizeTimer = setTimeout(function () {
      resizeTimer = null;
      var f = form();
      if (f && f.hasAttribute('data-resize')) post({ e: 'resize' });
    }, 150);
  });

  // A region's scrolling goes to the server once it has stopped for a moment.
  var scrollTimer = null;
  document.addEventListener('scroll', function (e) {
    var t = e.target, f = form();
    if (!f || !(t instanceof Element) || !t.hasAttribute('data-scroll') || !f.contains(t)) return;
    if (scrollTimer) clearTimeout(scrollTimer);
    scrollTimer = setTimeout(function () {
      scrollTimer = null;
      // A region replaced meanwhile, or put back where the server said, reports nothing.
      var x = Math.round(t.scrollLeft), y = Math.round(t.scrollTop);
      if (!t.isConnected || t.iwPos === x + ',' + y) return;
      t.iwPos = x + ',' + y;
      post({ e: 'scroll', c: keyOf(t), x: String(x), y: String(y) });
    }, 150);
  }, true);

  // The point of an event in a region's contents, its scrolling included.
  function contentPoint(r, e) {
    var box = r.getBoundingClientRect();
    return { x: String(Math.max(0, Math.round(e.clientX - box.left - r.clientLeft + r.scrollLeft))),
      y: String(Math.max(0, Math.round(e.clientY - box.top - r.clientTop + r.scrollTop))) };
  }
  // The right button over a region that asks for it opens the server's menu, not the browser's.
  document.addEventListener('contextmenu', function (e) {
    var f = form(), r = e.target instanceof Element ? e.target.closest('[data-ctx]') : null;
    if (!f || !r || !f.contains(r) || messages.length) return;
    e.preventDefault();
    var p = contentPoint(r, e);
    post({ e: 'context', c: keyOf(r), x: p.x, y: p.y });
  });
  // The wheel with Ctrl, or over a text box in the region (an object being typed into), goes to
  // the region's server side; any other wheel scrolls as the browser scrolls.
  document.addEventListener('wheel', function (e) {
    var f = form(), t = e.target instanceof Element ? e.target : null, r = t ? t.closest('[data-wheel]') : null;
    if (!f || !r || !f.contains(r) || messages.length || !e.deltaY) return;
    if (!(e.ctrlKey || e.metaKey) && !t.closest('textarea')) return;
    e.preventDefault();
    var p = contentPoint(r, e);
    post({ e: 'wheel', c: keyOf(r), which: e.deltaY < 0 ? '1' : '-1', x: p.x, y: p.y, sh: shiftOf(e) });
  }, { passive: false });

  // Pointer areas of server-drawn pictures: the hint beside the pointer, the status text in its
  // label and the hand over what can be clicked, all in the browser.
  var hintBox = null, hintStatus = null;
  function areaAt(pic, e) {
    if (!pic.iwAreas) {
      try { pic.iwAreas = JSON.parse(pic.getAttribute('data-areas')); } catch (x) { pic.iwAreas = []; }
    }
    var box = pic.getBoundingClientRect(), sx = pic.naturalWidth && box.width ? pic.naturalWidth / box.width : 1;
    var sy = pic.naturalHeight && box.height ? pic.naturalHeight / box.height : 1;
    var x = (e.clientX - box.left) * sx, y = (e.clientY - box.top) * sy, list = pic.iwAreas;
    for (var i = list.length - 1; i >= 0; i--) {
      var a = list[i];
      if (x >= a[0] && x < a[2] && y >= a[1] && y < a[3]) return a;
    }
    return null;
  }
  function showStatus(pic, text) {
    if (hintStatus && (!text || hintStatus.pic !== pic)) { hintStatus.el.textContent = hintStatus.text; hintStatus = null; }
    var id = pic && pic.getAttribute('data-status'), el = id && document.getElementById(id);
    if (!text || !el) return;
    if (!hintStatus) hintStatus = { pic: pic, el: el, text: el.textContent };
    el.textContent = text;
  }
  function showHint(text, e) {
    if (!text) { if (hintBox) hintBox.style.display = 'none'; return; }
    if (!hintBox) {
      hintBox = document.createElement('div');
      hintBox.id = 'iwHint';
      hintBox.setAttribute('role', 'tooltip');
      document.body.appendChild(hintBox);
    }
    hintBox.textContent = text;
    hintBox.style.left = (e.clientX + 4) + 'px';
    hintBox.style.top = (e.clientY + 20) + 'px';
    hintBox.style.display = 'block';
  }
  // Areas the server tracks (a[7]): the pointer entering or leaving one goes to the server once,
  // with the point, and no other move does. What the pointer is over is kept apart from the
  // pictures, which a reply replaces.
  var hoverAt = null;
  function trackedAt(pic, e) {
    if (!pic || !pic.hasAttribute('data-hover')) return -1;
    var box = pic.getBoundingClientRect(), sx = pic.naturalWidth && box.width ? pic.naturalWidth / box.width : 1;
    var sy = pic.naturalHeight && box.height ? pic.naturalHeight / box.height : 1;
    var x = (e.clientX - box.left) * sx, y = (e.clientY - box.top) * sy, list = pic.iwAreas || [];
    for (var i = list.length - 1; i >= 0; i--) {
      var a = list[i];
      if (x >= a[0] && x < a[2] && y >= a[1] && y < a[3]) return a[7] ? i : -1;
    }
    return -1;
  }
  function hoverTo(pic, e) {
    var i = trackedAt(pic, e), k = pic && keyOf(pic), src = pic && pic.getAttribute('src');
    if (hoverAt ? hoverAt.k === k && hoverAt.src === src && hoverAt.i === i : i < 0) return;
    // Under a message or a dialog nothing is sent: the next move after it says where it is.
    if (replacing || ended || messages.length || modal()) return;
    var was = hoverAt;
    hoverAt = i >= 0 ? { k: k, src: src, i: i } : null;
    if (pic && pic.hasAttribute('data-hover')) {
      var box = pic.getBoundingClientRect(), sx = pic.naturalWidth && box.width ? pic.naturalWidth / box.width : 1;
      var sy = pic.naturalHeight && box.height ? pic.naturalHeight / box.height : 1;
      post({ e: 'hover', c: k, x: String(Math.max(0, Math.floor((e.clientX - box.left) * sx))),
        y: String(Math.max(0, Math.floor((e.clientY - box.top) * sy))) });
    } else if (was) {
      post({ e: 'hover', c: was.k, x: '-1', y: '-1' });
    }
  }
  document.addEventListener('mousemove', function (e) {
    var pic = e.target instanceof Element ? e.target.closest('img[data-areas]') : null;
    var a = pic ? areaAt(pic, e) : null;
    if (pic) pic.style.cursor = a && a[6] ? 'pointer' : 'default';
    showHint(a && a[4], e);
    showStatus(pic, a && a[5]);
    hoverTo(pic, e);
  });

  // Text for the browser's clipboard, from a reply to the user's click or key: the clipboard
  // interface where the page may use it, else the older copy command on a hidden text area.
  window.CopyText = function (text) {
    function fallback() {
      var a = document.createElement('textarea');
      a.value = text;
      a.setAttribute('readonly', '');
      a.style.position = 'fixed';
      a.style.left = '-9999px';
      document.body.appendChild(a);
      a.select();
      var ok = false;
      try { ok = document.execCommand('copy'); } catch (x) { ok = false; }
      a.remove();
      if (!ok) message('The browser did not allow the copy.');
    }
    if (navigator.clipboard && window.isSecureContext) navigator.clipboard.writeText(text).catch(fallback);
    else fallback();
  };

  window.NewWindow = function (url, name, options) {
    var w = window.open(url, name, options);
    if (w) { try { w.focus(); } catch (e) { /* another origin */ } }
    return w;
  };

  function boot(r) {
    token = r.s;
    formKey = r.fk;
    limit = r.lim || 0;
    appName = r.app || '';
    initSelects(form());
    restoreScroll(form());
    prepare();
    extras(r);
    // A form that follows the window learns its size at once.
    if (form().hasAttribute('data-resize')) post({ e: 'resize' });
    keepAlive(!!r.ask);
  }


  return { boot: boot, post: post, message: message };
})();
)JS";
  // The reference refers to a static that outlives every call, so callers may keep it for the life
  // of the program. The text never changes once built and is returned exactly as written in the
  // literal above. Nothing here minifies, checks or versions it.
  return js;
}

// Returns the page's style sheet the same way ClientScript returns its script: one function-local
// static, built on the first call and returned by reference. Several of its rules serve the
// script. iwBusy is added to the root element while a request is on its way and removed once it
// ends. iwOpen is toggled by openMenu on a menu heading. #iwHint and #iwMessage style the hint and
// message boxes that the script creates on first use.
const std::string& ClientStyle() {
  // The stacking order matters here. The modal backdrop (.iwModal, 2147470000) lies under the
  // pointer hint (2147482000), which lies under the message backdrop (2147483000). A message box
  // therefore covers everything, an open modal window included, and its backdrop takes the clicks
  // the script then holds or drops. .iwFrame lets clicks pass through the frame itself but not its
  // children. A menu's drop-down shows on hover or when iwOpen is set, so mouse and keyboard open
  // the same element. An image inside a button takes no pointer events, so clicks land on the
  // button.
  static const std::string css = R"CSS(html,body{margin:0;padding:0}
body{font-family:Arial,Helvetica,sans-serif;font-size:10pt}
#iwForm{position:relative;width:100%}
.iw{position:absolute;box-sizing:border-box;margin:0}
.iwCheck{display:flex;align-items:center;gap:4px;white-space:nowrap}
.iwCheck input{margin:0}
.iwFrame{pointer-events:none}
.iwFrame>*{pointer-events:auto}
.iwBusy,.iwBusy *{cursor:progress}
button>img{display:block;margin:auto;pointer-events:none}
button:disabled>img{opacity:.35}
#iwHint{position:fixed;display:none;z-index:2147482000;max-width:400px;padding:2px 5px;background:#ffffe1;border:1px solid #767676;font-size:9pt;white-space:pre-wrap;pointer-events:none}
[data-tree] ul{list-style:none;margin:0;padding-left:14px}
[data-tree]>ul{padding-left:2px}
.iwTwist{display:inline-block;width:12px;cursor:pointer;user-select:none}
.iwNode{cursor:pointer;white-space:nowrap}
.iwNode.iwSel{background:#0b5cad;color:#fff}
[data-tn]{outline:none}
[data-tn]:focus-visible>.iwNode{outline:2px solid #3366cc;outline-offset:-1px}
[data-tn]:focus-visible>.iwNode.iwSel{outline-offset:1px}
[role=option]:focus-visible,[role=tab]:focus-visible{outline:2px solid #3366cc;outline-offset:1px}
[data-menu]{display:flex;background:#f0f0f0;user-select:none}
.iwMenuTop{position:relative;padding:2px 10px}
.iwMenuTop:hover{background:#dde}
.iwMenuDrop{display:none;position:absolute;left:0;top:100%;background:#fff;border:1px solid #999;min-width:160px;z-index:100000}
.iwMenuTop:hover>.iwMenuDrop,.iwMenuTop.iwOpen>.iwMenuDrop{display:block}
.iwMenuItem{display:block;padding:3px 10px;white-space:nowrap}
.iwMenuItem:hover,.iwMenuTop:focus,.iwMenuItem:focus{background:#dde}
.iwMenuTop:focus-visible,.iwMenuItem:focus-visible,img[role=button]:focus-visible{outline:2px solid #3366cc;outline-offset:-2px}
[data-item]{cursor:pointer}
#iwMessage{position:fixed;left:0;top:0;right:0;bottom:0;background:rgba(0,0,0,.2);z-index:2147483000;display:none}
.iwMessageBox{position:absolute;left:50%;top:30%;transform:translate(-50%,-50%);min-width:260px;max-width:600px;background:#fff;border:1px solid #888;box-shadow:0 2px 12px rgba(0,0,0,.3);padding:16px;text-align:center}
.iwMessageCaption{font-weight:bold;text-align:left;margin-bottom:8px}
.iwMessageText{white-space:pre-wrap;text-align:left;margin-bottom:12px}
.iwModal{position:fixed;left:0;top:0;right:0;bottom:0;z-index:2147470000;background:rgba(0,0,0,.15)}
.iwWindow{position:absolute;box-sizing:content-box;border:1px solid #707070;background:#f0f0f0;box-shadow:0 4px 16px rgba(0,0,0,.35)}
.iwWindow.iwCentred{left:50%;top:50%;transform:translate(-50%,-50%)}
.iwCaption{height:22px;line-height:22px;padding:0 8px;background:#fff;border-bottom:1px solid #d0d0d0;font-size:9pt;white-space:nowrap;overflow:hidden;text-overflow:ellipsis;user-select:none}
.iwClient{position:relative;overflow:hidden}
)CSS";
  // The reference stays valid after the return, and every call gets the same object.
  return css;
}

}  // namespace web
