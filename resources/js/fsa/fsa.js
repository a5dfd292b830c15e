// The program's script for the pages of the registries of declarations and
// certificates of conformity. It searches documents through the registry's
// programming interface, whose answers the program keeps at the data address
// (the document event "bvs_data_fetch" says when one is there), and reports
// to the program: "zrn_fsa_ready" once loaded, "zrn_fsa_status" (code, text)
// during a search (5: the registry is not available) and "zrn_fsa_done"
// (the documents as JSON, their count) at its end. On a page the user works
// in it lists the documents of the page's last answer for the user's choice.
(function () {
  'use strict';
  if (window.zrn_fsa_loaded) return;
  window.zrn_fsa_loaded = true;
  var certificates = location.pathname.indexOf('/rss/') === 0;
  var api = location.origin + (certificates ? '/api/v1/rss/common/certificates/get'
                                            : '/api/v1/rds/common/declarations/get');
  var data = location.origin + (certificates ? '/rss/certificate/bvsget' : '/rds/declaration/bvsget');
  var pending = null;   // what takes the next answer at the data address
  var searching = false;
  var found = [];       // the documents of the page's last answer

  function send() {
    try { window.zrn_sendmessage.apply(window, arguments); }
    catch (e) { console.log('zrn_fsa: ' + e); }
  }

  function readData(done) {
    var x = new XMLHttpRequest();
    x.open('GET', data);
    x.onload = function () {
      var items = null;
      try {
        var answer = JSON.parse(x.responseText || '{}');
        items = Array.isArray(answer) ? answer : (Array.isArray(answer.items) ? answer.items : []);
      } catch (e) { items = null; }
      done(items);
    };
    x.onerror = function () { done(null); };
    x.send();
  }

  document.addEventListener('bvs_data_fetch', function (e) {
    if (!e.detail || e.detail.url !== data) return;
    readData(function (items) {
      if (pending) { var take = pending; pending = null; take(items); return; }
      if (items && !searching) { found = items; showChoice(); }
    });
  });

  function normal(text) { return String(text === undefined || text === null ? '' : text).replace(/\s+/g, ' ').trim().toUpperCase(); }

  function result(doc, item) {
    var r = {};
    for (var k in doc) if (Object.prototype.hasOwnProperty.call(doc, k)) r[k] = doc[k];
    if (!item) { r.idStatus = 100; return r; }
    r.idStatus = item.idStatus;
    if (item.declDate !== undefined) r.declDate = item.declDate;
    else if (item.date !== undefined) r.date = item.date;
    if (item.declType !== undefined) r.declType = item.declType;
    else if (item.certType !== undefined) r.certType = item.certType;
    return r;
  }

  function unavailable() {
    pending = null;
    searching = false;
    send('zrn_fsa_status', 5, 'Сервис недоступен');
  }

  function search(docs) {
    var results = [], i = 0;
    searching = true;
    function next() {
      if (i >= docs.length) {
        searching = false;
        send('zrn_fsa_done', JSON.stringify(results), results.length);
        return;
      }
      var doc = docs[i++];
      send('zrn_fsa_status', 1, 'Поиск ' + doc.number);
      var mine = function (items) {
        if (items === null) { unavailable(); return; }
        var item = null;
        for (var j = 0; j < items.length; ++j)
          if (normal(items[j].number) === normal(doc.number)) { item = items[j]; break; }
        results.push(result(doc, item));
        next();
      };
      pending = mine;
      var x = new XMLHttpRequest();
      x.open('GET', api + '?number=' + encodeURIComponent(doc.number));
      x.setRequestHeader('Accept', 'application/json');
      x.onload = function () {
        // the program says when the answer is at the data address
        setTimeout(function () { if (pending === mine) unavailable(); }, 5000);
      };
      x.onerror = function () { if (pending === mine) unavailable(); };
      x.send();
    }
    next();
  }

  // The program's search: the documents as a JSON array of {"number", "regdate", ...}.
  window.zrn_search_fsa_json = function (text) {
    var docs;
    try { docs = JSON.parse(text || '[]'); } catch (e) { docs = []; }
    if (Array.isArray(docs) && docs.length) search(docs);
    return '';
  };

  // The user's choice among the documents of the page's last answer: handed to the program.
  window.zrn_fsa_select = function () {
    var chosen = [];
    var boxes = document.querySelectorAll('#zrn_fsa_choice input[type=checkbox]');
    for (var i = 0; i < boxes.length; ++i)
      if (boxes[i].checked && found[boxes[i].value]) chosen.push(found[boxes[i].value]);
    window.alert('#1#' + JSON.stringify(chosen));
  };

  function showChoice() {
    var panel = document.getElementById('zrn_fsa_choice');
    if (!panel) {
      panel = document.createElement('div');
      panel.id = 'zrn_fsa_choice';
      panel.style.cssText = 'position:fixed;right:8px;bottom:8px;max-height:40%;overflow:auto;' +
        'background:#fff;border:1px solid #888;padding:6px;z-index:2147483647;font:12px sans-serif';
      document.body.appendChild(panel);
    }
    while (panel.firstChild) panel.removeChild(panel.firstChild);
    for (var i = 0; i < found.length; ++i) {
      var label = document.createElement('label');
      label.style.display = 'block';
      var box = document.createElement('input');
      box.type = 'checkbox';
      box.value = String(i);
      label.appendChild(box);
      label.appendChild(document.createTextNode(' ' + found[i].number + ' ' +
        (found[i].declDate || found[i].date || '')));
      panel.appendChild(label);
    }
    var button = document.createElement('button');
    button.id = 'zrn_fsa_select';
    button.textContent = 'Выбрать';
    button.onclick = window.zrn_fsa_select;
    panel.appendChild(button);
  }

  send('zrn_fsa_ready');
})();
