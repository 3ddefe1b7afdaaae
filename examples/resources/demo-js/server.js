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

// The world: a few cars, a ped, a crate, a blip on the first car, a pickup and a marker near the
// spawn point. Each joining player is spawned beside them and gets them as the server streams them in.
const spawn = new Vec3(1090, -740, 15);
const cars = [90, 91, 105].map((model, i) => gta.createVehicle(model, new Vec3(spawn.x + (i + 1) * 6, spawn.y, spawn.z)));
const guard = gta.createPed(7, new Vec3(spawn.x, spawn.y + 5, spawn.z));
guard.heading = Math.PI / 2;
gta.createObject(1310, new Vec3(spawn.x - 5, spawn.y, spawn.z));
gta.createBlipAttachedTo(cars[0], 0, 2, toColour(0, 255, 0));
gta.createPickup(1362, new Vec3(spawn.x, spawn.y - 5, spawn.z));
gta.createSphere(new Vec3(spawn.x - 10, spawn.y, spawn.z), 2);
console.log(`demo-js: the world holds ${getElementCount()} elements, ${getVehicleCount()} of them vehicles`);

// Another game mode may have spawned the player already.
addEventHandler("OnPlayerJoined", function (event, client) {
    if (!client.player) {
        spawnPlayer(client, spawn, 0, 0);
        console.log(`demo-js: spawned ${client.name} as element ${client.player.id}`);
    }
});
