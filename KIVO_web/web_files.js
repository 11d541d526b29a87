// Files of the browser build: the save folder lives in IndexedDB. Before the game starts
// the folder is read back from it; afterwards every rename into place (the last step of a
// crash-safe write: the twin is complete before it replaces the file) and every removal
// writes the folder back. One write-back runs at a time; changes made meanwhile are
// written by one more when it ends. Module.kivoSaved counts finished write-backs and
// Module.kivoSaving() says whether one is still due, so a page can wait for them.
var KIVO_SAVE_FOLDER = "/save";
Module.preRun = Module.preRun || [];
Module.preRun.push(function() {
    var running = false, again = false;
    Module.kivoSaved = 0;
    Module.kivoSaving = function() { return running || again; };
    function writeBack() {
        if (running) {
            again = true;
            return;
        }
        running = true;
        FS.syncfs(false, function(err) {
            running = false;
            Module.kivoSaved += 1;
            if (err) console.log("Could not keep the save folder: " + err);
            if (again) {
                again = false;
                writeBack();
            }
        });
    }
    function inFolder(path) { return String(path).indexOf(KIVO_SAVE_FOLDER + "/") === 0; }
    FS.mkdir(KIVO_SAVE_FOLDER);
    if (typeof indexedDB === "undefined" || !indexedDB) {
        if (typeof Module.kivoFault === "function") Module.kivoFault("indexeddb");
        return; // The game still runs; nothing it saves outlives the page
    }
    FS.mount(IDBFS, {}, KIVO_SAVE_FOLDER);
    var rename = FS.rename, unlink = FS.unlink;
    FS.rename = function(from, to) {
        rename.call(FS, from, to);
        if (inFolder(to)) writeBack();
    };
    FS.unlink = function(path) {
        unlink.call(FS, path);
        if (inFolder(path)) writeBack();
    };
    addRunDependency("kivo-save-folder");
    FS.syncfs(true, function(err) {
        if (err) {
            console.log("Could not read the save folder: " + err);
            if (typeof Module.kivoFault === "function") Module.kivoFault("indexeddb");
        }
        removeRunDependency("kivo-save-folder");
    });
});
