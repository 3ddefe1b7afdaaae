// The world's clock and weather: "/dusk" sets the clock to half past seven in the evening, "/sky N"
// changes the weather for everyone and "/clock" tells the player the time of day.
addCommandHandler("dusk", function(command, parameters, client) {
    gta.time.hour = 19
    gta.time.minute = 30
    message(client.name + " set the clock to dusk")
    print(format("demo-squirrel: the clock says %02d:%02d", gta.time.hour, gta.time.minute))
})

addCommandHandler("sky", function(command, parameters, client) {
    local weather = null
    try {
        weather = parameters.tointeger()
    } catch (error) {}
    if (weather == null || weather < 0 || weather > 255) {
        messageClient("Usage: /sky <number 0-255>", client)
        return
    }
    gta.weather = weather
    message(client.name + " changed the weather to " + gta.weather)
    print("demo-squirrel: " + client.name + " changed the weather to " + gta.weather)
})

addCommandHandler("clock", function(command, parameters, client) {
    messageClient(format("It is %02d:%02d on day %d", gta.time.hour, gta.time.minute, gta.time.day), client)
})
