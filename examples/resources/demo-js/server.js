// A small game mode in JavaScript: events, console commands, timers and the general script API.

console.log("demo-js: " + thisResource.name + " is starting");

// Events: a custom event any resource can trigger; a handler may prevent its default.
addEvent("OnDemoGreeting", 1);

addEventHandler("OnDemoGreeting", function (event, name) {
    console.log("demo-js: greeting " + name);
    if (name === "nobody") {
        event.preventDefault();
    }
});

addEventHandler("OnResourceStart", function (event, resource) {
    console.log("demo-js: resource started: " + resource.name);
});

addEventHandler("OnServerStart", function (event) {
    console.log("demo-js: the server has finished starting");
});

// Commands typed at the server console: "hello NAME" (console commands need no slash).
addCommandHandler("hello", function (command, parameters, client) {
    const name = parameters ? parameters : "world";
    const prevented = triggerEvent("OnDemoGreeting", null, name);
    if (prevented) {
        console.log("demo-js: a handler refused to greet " + name);
    }
});

// Values and classes every script gets.
const position = new Vec3(3, 4, 0);
console.log(`demo-js: (${position.x}, ${position.y}, ${position.z}) has length ${position.length.toFixed(1)}`);
console.log(`demo-js: red is ${toColour(255, 0, 0)}`);

// Files relative to the resource: write a note and read it back.
if (saveTextFile("note.txt", "hello from " + thisResource.name)) {
    console.log("demo-js: note says '" + loadTextFile("note.txt") + "'");
}

// Timers: once after a second (with arguments), and every ten seconds.
setTimeout(function (text, count) {
    console.log("demo-js: one second later: " + text + " " + count);
}, 1000, "tick", 1);

let ticks = 0;
setInterval(function () {
    ticks = ticks + 1;
    console.log("demo-js: interval " + ticks);
}, 10000);

// Other resources can call this through thisResource.exports or getExport.
exportFunction("add", function (a, b) {
    return a + b;
});
