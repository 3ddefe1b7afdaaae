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

// A player who gets into a vehicle is told which one; a ped the server made has no client to tell.
addEventHandler("OnPedEnterVehicle", function (event, ped, vehicle, number) {
    const client = getClientFromPlayerElement(ped);
    if (client) {
        messageClient(`demo-js: you entered vehicle ${vehicle.id} (model ${vehicle.modelIndex})`, client);
    }
});
