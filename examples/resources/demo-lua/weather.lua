-- The world's clock and weather: the day starts at noon; "/weather N" changes the weather for
-- everyone, "/time" tells the player the time of day.
gta.time.hour = 12
gta.time.minute = 0

addCommandHandler("weather", function(command, parameters, client)
    local weather = tonumber(parameters)
    if weather == nil or weather < 0 or weather > 255 then
        messageClient("Usage: /weather <number 0-255>", client)
        return
    end
    gta.weather = math.floor(weather)
    message(client.name .. " changed the weather to " .. gta.weather)
    print("demo-lua: " .. client.name .. " changed the weather to " .. gta.weather)
end)

addCommandHandler("time", function(command, parameters, client)
    messageClient(string.format("It is %02d:%02d on day %d", gta.time.hour, gta.time.minute, gta.time.day), client)
end)
