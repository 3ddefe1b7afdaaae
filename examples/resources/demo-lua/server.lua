-- A small game mode in Lua: events, console commands, timers and the general script API.

print("demo-lua: " .. thisResource.name .. " is starting")

-- Events: a custom event any resource can trigger; a handler may prevent its default.
addEvent("OnDemoGreeting", 1)

addEventHandler("OnDemoGreeting", function(event, name)
    print("demo-lua: greeting " .. tostring(name))
    if name == "nobody" then
        event:preventDefault()
    end
end)

addEventHandler("OnResourceStart", function(event, resource)
    print("demo-lua: resource started: " .. resource.name)
end)

addEventHandler("OnServerStart", function(event)
    print("demo-lua: the server has finished starting")
end)

-- Commands typed at the server console: "greet NAME" (console commands need no slash).
addCommandHandler("greet", function(command, parameters, client)
    local name = parameters ~= "" and parameters or "world"
    local prevented = triggerEvent("OnDemoGreeting", nil, name)
    if prevented then
        print("demo-lua: a handler refused to greet " .. name)
    end
end)

-- Values and classes every script gets.
local position = Vec3(3, 4, 0)
print(string.format("demo-lua: %s has length %.1f", tostring(position), position.length))
print(string.format("demo-lua: red is %d", toColour(255, 0, 0)))

-- Files relative to the resource: write a note and read it back.
if saveTextFile("note.txt", "hello from " .. thisResource.name) then
    print("demo-lua: note says '" .. loadTextFile("note.txt") .. "'")
end

-- Timers: once after a second (with arguments), and every ten seconds.
setTimeout(function(text, count)
    print("demo-lua: one second later: " .. text .. " " .. count)
end, 1000, "tick", 1)

local ticks = 0
setInterval(function()
    ticks = ticks + 1
    print("demo-lua: interval " .. ticks)
end, 10000)

-- Other resources can call this through thisResource.exports or getExport.
exportFunction("add", function(a, b)
    return a + b
end)
