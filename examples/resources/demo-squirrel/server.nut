// A small game mode in Squirrel: events, console commands, timers and the general script API.
// Squirrel checks how many arguments a function gets: each handler takes exactly what its event or
// command passes.

print("demo-squirrel: " + thisResource.name + " is starting")

// Events: a custom event any resource can trigger; a handler may prevent its default.
addEvent("OnDemoGreeting", 1)

addEventHandler("OnDemoGreeting", function(event, name) {
    print("demo-squirrel: greeting " + name)
    if (name == "nobody")
        event.preventDefault()
})

addEventHandler("OnResourceStart", function(event, resource) {
    print("demo-squirrel: resource started: " + resource.name)
})

addEventHandler("OnServerStart", function(event) {
    print("demo-squirrel: the server has finished starting")
})

// Commands typed at the server console: "welcome NAME" (console commands need no slash).
addCommandHandler("welcome", function(command, parameters, client) {
    local name = parameters != "" ? parameters : "world"
    if (triggerEvent("OnDemoGreeting", null, name))
        print("demo-squirrel: a handler refused to greet " + name)
})

// Values and classes every script gets.
local position = Vec3(3, 4, 0)
print(format("demo-squirrel: %s has length %.1f", position.tostring(), position.length))
print(format("demo-squirrel: red is %d", toColour(255, 0, 0)))

// Files relative to the resource: write a note and read it back.
if (saveTextFile("note.txt", "hello from " + thisResource.name))
    print("demo-squirrel: note says '" + loadTextFile("note.txt") + "'")

// Timers: once after a second (with arguments), and every ten seconds.
setTimeout(function(text, count) {
    print("demo-squirrel: one second later: " + text + " " + count)
}, 1000, "tick", 1)

local ticks = 0
setInterval(function() {
    ticks++
    print("demo-squirrel: interval " + ticks)
}, 10000)

// Other resources can call this through thisResource.exports or getExport.
exportFunction("add", function(a, b) {
    return a + b
})
