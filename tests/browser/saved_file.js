// A file of the game's save folder as the page keeps it in IndexedDB, for the browser
// tests: savedFile(page, path) is its bytes in base64, or "" when it is not there.
"use strict";

const SAVE_FILE_STORE = "FILE_DATA"; // IndexedDB store of the mounted save folder

async function savedFile(page, file) {
    return page.evaluate(([file, store]) => new Promise((done) => {
        const open = indexedDB.open("/save");
        open.onerror = () => done("");
        open.onsuccess = () => {
            const db = open.result;
            if (!db.objectStoreNames.contains(store)) return done("");
            const get = db.transaction([store], "readonly").objectStore(store).get(file);
            get.onerror = () => done("");
            get.onsuccess = () => {
                const v = get.result;
                if (!v || !v.contents) return done("");
                let s = "";
                const bytes = new Uint8Array(v.contents);
                for (let i = 0; i < bytes.length; i++) s += String.fromCharCode(bytes[i]);
                done(btoa(s));
            };
        };
    }), [file, SAVE_FILE_STORE]);
}

module.exports = { savedFile };
