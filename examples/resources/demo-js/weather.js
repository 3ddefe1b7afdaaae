// The world's clock and weather: "/noon" sets the clock to midday, "/forceweather N" switches the
// weather at once instead of letting it blend in.
addCommandHandler("noon", function (command, parameters, client) {
    gta.time.hour = 12;
    gta.time.minute = 0;
    message(`${client.name} set the clock to noon`);
    console.log(`demo-js: the clock says ${gta.time.hour}:0${gta.time.minute}`);
});

addCommandHandler("forceweather", function (command, parameters, client) {
    const weather = Number.parseInt(parameters, 10);
    if (!(weather >= 0 && weather <= 255)) {
        messageClient("Usage: /forceweather <number 0-255>", client);
        return;
    }
    gta.forceWeather(weather);
    message(`${client.name} forced the weather to ${weather}`);
});
