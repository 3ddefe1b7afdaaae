-- The world: a few cars, a ped, a crate, a blip on the first car, a pickup and a marker near the
-- spawn point; the map file world.map adds two more cars and a pickup. Each joining player is
-- spawned beside them and gets them from the server as it streams them in.
local spawn = Vec3(1090, -780, 15)
local cars = {}
for i, model in ipairs({90, 91, 105}) do
    cars[i] = gta.createVehicle(model, Vec3(spawn.x + i * 6, spawn.y, spawn.z))
end
local guard = gta.createPed(7, Vec3(spawn.x, spawn.y + 5, spawn.z))
guard.heading = math.pi / 2
gta.createObject(1310, Vec3(spawn.x - 5, spawn.y, spawn.z))
gta.createBlipAttachedTo(cars[1], 0, 2, toColour(0, 255, 0))
gta.createPickup(1362, Vec3(spawn.x, spawn.y - 5, spawn.z))
gta.createSphere(Vec3(spawn.x - 10, spawn.y, spawn.z), 2)
print("demo-lua: the world holds " .. getElementCount() .. " elements, " .. getVehicleCount() .. " of them vehicles")

-- Another game mode may have spawned the player already.
addEventHandler("OnPlayerJoined", function(event, client)
    if client.player == nil then
        spawnPlayer(client, spawn, 0, 0)
        print("demo-lua: spawned " .. client.name .. " as element " .. client.player.id)
    end
end)

-- A player who gets into a vehicle is told which one; a ped the server made has no client to tell.
addEventHandler("OnPedEnterVehicle", function(event, ped, vehicle, number)
    local client = getClientFromPlayerElement(ped)
    if client ~= nil then
        messageClient("demo-lua: you entered vehicle " .. vehicle.id .. " (model " .. vehicle.modelIndex .. ")", client)
    end
end)
