// The world: a few cars, a ped, a crate, a blip on the first car, a pickup and a marker near the
// spawn point. Each joining player is spawned beside them and gets them as the server streams them in.
local spawn = Vec3(1090, -700, 15)
local cars = []
foreach (i, model in [90, 91, 105])
    cars.append(gta.createVehicle(model, Vec3(spawn.x + (i + 1) * 6, spawn.y, spawn.z)))
local guard = gta.createPed(7, Vec3(spawn.x, spawn.y + 5, spawn.z))
guard.heading = PI / 2
gta.createObject(1310, Vec3(spawn.x - 5, spawn.y, spawn.z))
gta.createBlipAttachedTo(cars[0], 0, 2, toColour(0, 255, 0))
gta.createPickup(1362, Vec3(spawn.x, spawn.y - 5, spawn.z))
gta.createSphere(Vec3(spawn.x - 10, spawn.y, spawn.z), 2)
print("demo-squirrel: the world holds " + getElementCount() + " elements, " + getVehicleCount() +
      " of them vehicles")

// Another game mode may have spawned the player already.
addEventHandler("OnPlayerJoined", function(event, client) {
    if (client.player == null) {
        spawnPlayer(client, spawn, 0, 0)
        print("demo-squirrel: spawned " + client.name + " as element " + client.player.id)
    }
})

// A player who gets into a vehicle is told which one; a ped the server made has no client to tell.
addEventHandler("OnPedEnterVehicle", function(event, ped, vehicle, number) {
    local client = getClientFromPlayerElement(ped)
    if (client != null)
        messageClient("demo-squirrel: you entered vehicle " + vehicle.id + " (model " + vehicle.modelIndex + ")",
                      client)
})
