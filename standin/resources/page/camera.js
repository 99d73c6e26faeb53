// The stand-in web camera page: opens the camera, draws the picture at 1280 x 720 with the worn look
// over it, talks to the application through window.webkit.messageHandlers and window events, records
// the canvas, and offers the canvas over WebRTC through the signaling relay.
(function () {
    'use strict';

    const WIDTH = 1280;
    const HEIGHT = 720;
    const RECORDING_NAME = 'camera-kit-web-recording.mp4';

    const params = new URLSearchParams(window.location.search);
    const clientId = params.get('len_id');
    const isArm = params.get('isArm') === 'true';

    const canvas = document.getElementById('stage');
    const ctx = canvas.getContext('2d');
    const video = document.createElement('video');
    video.muted = true;
    video.playsInline = true;
    video.autoplay = true;

    const lenses = new Map();
    let worn = null;
    let cameraTrack = null;
    let openingCamera = false;
    let recorder = null;
    let chunks = [];
    let socket = null;
    let peer = null;
    let peerStream = null;

    // What a test may read; the application never looks at it.
    const state = window.velmoraStandin = {
        clientId: clientId, isArm: isArm, worn: null, recording: false, recordedBytes: 0, offers: 0,
        connectionState: 'new', registered: false, offeredCodecs: [],
        // A test sets this to see a known picture in place of the camera's: four quarters, red, green,
        // blue and white from the top left, clockwise.
        pattern: false,
        // A test may name the one video codec the page offers ('VP8', 'H264'; null: the engine's choice)
        // and make it send at a lower resolution, as a sender under load does (scaleDownBy 1.5: 480 lines).
        codec: null, scaleDownBy: 1
    };

    function drawPattern() {
        const halfW = WIDTH / 2, halfH = HEIGHT / 2;
        ctx.fillStyle = '#ff0000';
        ctx.fillRect(0, 0, halfW, halfH);
        ctx.fillStyle = '#00ff00';
        ctx.fillRect(halfW, 0, halfW, halfH);
        ctx.fillStyle = '#0000ff';
        ctx.fillRect(halfW, halfH, halfW, halfH);
        ctx.fillStyle = '#ffffff';
        ctx.fillRect(0, halfH, halfW, halfH);
    }

    function post(name, body) {
        const handlers = window.webkit && window.webkit.messageHandlers;
        if (handlers && handlers[name])
            handlers[name].postMessage(body);
    }

    function reportError(text) {
        post('debugSwiftHandler', String(text));
    }

    function describe(error) {
        return error && error.name ? error.name + ': ' + error.message : String(error);
    }

    // The look: a garment in the lens's colour over the middle of the picture, its name above.
    function drawLook(lens) {
        ctx.fillStyle = lens.colour;
        ctx.beginPath();
        ctx.moveTo(430, 150);
        ctx.lineTo(850, 150);
        ctx.lineTo(1010, 400);
        ctx.lineTo(890, 440);
        ctx.lineTo(870, 720);
        ctx.lineTo(410, 720);
        ctx.lineTo(390, 440);
        ctx.lineTo(270, 400);
        ctx.closePath();
        ctx.fill();
        ctx.fillStyle = 'rgba(0, 0, 0, 0.55)';
        ctx.fillRect(0, 0, WIDTH, 70);
        ctx.fillStyle = '#ffffff';
        ctx.font = 'bold 40px sans-serif';
        ctx.fillText(lens.name, 24, 50);
    }

    function drawFrame() {
        if (state.pattern) {
            drawPattern();
            return;
        }
        if (video.readyState >= 2) {
            ctx.drawImage(video, 0, 0, WIDTH, HEIGHT);
        } else {
            ctx.fillStyle = '#202020';
            ctx.fillRect(0, 0, WIDTH, HEIGHT);
        }
        if (worn)
            drawLook(worn);
    }

    function applyLens(id) {
        const lens = lenses.get(id);
        if (!lens) {
            reportError('changeLens: no lens with id ' + id);
            return;
        }
        worn = lens;
        state.worn = id;
        drawFrame(); // the look is on the canvas before the application hears of it
        post('getLensInfoHandler', JSON.stringify(lens.description));
    }

    function removeLens() {
        const id = worn ? worn.id : '';
        worn = null;
        state.worn = null;
        drawFrame();
        post('didRemoveLensHandler', id);
    }

    async function openCamera() {
        if (openingCamera)
            return;
        openingCamera = true;
        try {
            const stream = await navigator.mediaDevices.getUserMedia({
                video: {width: {ideal: WIDTH}, height: {ideal: HEIGHT}}, audio: false
            });
            cameraTrack = stream.getVideoTracks()[0];
            cameraTrack.addEventListener('ended', () => reportError('camera stopped: ' + cameraTrack.label));
            video.srcObject = stream; // autoplay starts it
            post('didChangeToMacbookCamera', cameraTrack.label);
        } catch (error) {
            reportError('camera: ' + describe(error));
        } finally {
            openingCamera = false;
        }
    }

    function startRecording() {
        if (recorder) {
            reportError('startRecordingVideo: a recording is already running');
            return;
        }
        const types = ['video/mp4;codecs=avc1', 'video/mp4', 'video/webm;codecs=vp8', 'video/webm'];
        const mimeType = types.find(t => window.MediaRecorder && MediaRecorder.isTypeSupported(t));
        try {
            recorder = new MediaRecorder(canvas.captureStream(30), mimeType ? {mimeType: mimeType} : {});
        } catch (error) {
            recorder = null;
            reportError('startRecordingVideo: ' + describe(error));
            return;
        }
        chunks = [];
        state.recordedBytes = 0;
        recorder.ondataavailable = (event) => {
            if (event.data && event.data.size > 0) {
                chunks.push(event.data);
                state.recordedBytes += event.data.size;
            }
        };
        recorder.onerror = (event) => reportError('recording: ' + describe(event.error));
        recorder.start(200);
        state.recording = true;
    }

    function stopRecording() {
        if (!recorder) {
            reportError('stopRecordingVideo: no recording is running');
            return;
        }
        const done = recorder;
        recorder = null;
        // The recorder's own time from the stop to the finished recording, for whoever times the hand-over.
        const stoppedAt = performance.now();
        done.onstop = () => {
            state.recording = false;
            state.stopToBlobMs = performance.now() - stoppedAt;
            const blob = new Blob(chunks, {type: done.mimeType || 'video/webm'});
            const url = URL.createObjectURL(blob);
            post('didGetRecordedVideoUrl', url);
            const link = document.createElement('a');
            link.href = url;
            link.download = RECORDING_NAME;
            document.body.appendChild(link);
            link.click();
            link.remove();
        };
        done.stop();
    }

    function send(message) {
        if (socket && socket.readyState === WebSocket.OPEN)
            socket.send(JSON.stringify(message));
    }

    // Every want-to-watch starts a new session: the extension asks again after each lens change.
    async function offer(iceServers) {
        if (peer)
            peer.close();
        // A capture track left running keeps reading the canvas back at every frame, one more per session.
        if (peerStream)
            peerStream.getTracks().forEach(track => track.stop());
        const pc = peer = new RTCPeerConnection({iceServers: iceServers});
        const stream = peerStream = canvas.captureStream(30);
        stream.getTracks().forEach(track => {
            const transceiver = pc.addTransceiver(track, {
                direction: 'sendrecv', streams: [stream],
                sendEncodings: [{scaleResolutionDownBy: state.scaleDownBy || 1}]
            });
            if (state.codec && transceiver.setCodecPreferences && window.RTCRtpSender.getCapabilities) {
                const wanted = 'video/' + state.codec.toLowerCase();
                const codecs = RTCRtpSender.getCapabilities('video').codecs.filter(
                    codec => codec.mimeType.toLowerCase() === wanted);
                if (codecs.length)
                    transceiver.setCodecPreferences(codecs);
                else
                    reportError('offer: the engine cannot send ' + state.codec);
            }
        });
        pc.onicecandidate = (event) => {
            if (event.candidate && event.candidate.candidate) {
                send({
                    id: clientId, type: 'candidate',
                    candidate: {
                        sdp: event.candidate.candidate,
                        sdpMLineIndex: event.candidate.sdpMLineIndex,
                        sdpMid: event.candidate.sdpMid
                    }
                });
            }
        };
        pc.onconnectionstatechange = () => {
            if (pc === peer)
                state.connectionState = pc.connectionState;
        };
        try {
            await pc.setLocalDescription(await pc.createOffer());
            state.offers += 1;
            // The codecs this offer carries, repair streams left out.
            state.offeredCodecs = Array.from(pc.localDescription.sdp.matchAll(/a=rtpmap:\d+ ([\w-]+)\//g),
                                             match => match[1])
                                      .filter(name => !['rtx', 'red', 'ulpfec'].includes(name.toLowerCase()));
            send({id: clientId, type: 'offer', sessionDescription: {sdp: pc.localDescription.sdp}});
        } catch (error) {
            reportError('offer: ' + describe(error));
        }
    }

    async function onSignal(text, iceServers) {
        let message;
        try {
            message = JSON.parse(text);
        } catch (error) {
            reportError('signaling: ' + describe(error));
            return;
        }
        try {
            if (message.type === 'want-to-watch') {
                await offer(iceServers);
            } else if (message.type === 'answer' && peer && message.sessionDescription) {
                await peer.setRemoteDescription({type: 'answer', sdp: message.sessionDescription.sdp});
            } else if (message.type === 'candidate' && peer && message.candidate) {
                await peer.addIceCandidate({
                    candidate: message.candidate.sdp,
                    sdpMLineIndex: message.candidate.sdpMLineIndex,
                    sdpMid: message.candidate.sdpMid
                });
            }
        } catch (error) {
            reportError(message.type + ': ' + describe(error));
        }
    }

    function connectSignaling(address, iceServers) {
        socket = new WebSocket(address);
        socket.onopen = () => {
            send({id: clientId, type: 'register_page'});
            state.registered = true;
        };
        socket.onmessage = (event) => onSignal(event.data, iceServers);
        // The relay may come and go; keep knocking.
        socket.onclose = () => window.setTimeout(() => connectSignaling(address, iceServers), 1000);
    }

    window.addEventListener('changeLens', (event) => applyLens(event.detail && event.detail.data));
    window.addEventListener('changeLensForSonoma', (event) => applyLens(event.detail && event.detail.data));
    window.addEventListener('removeLens', removeLens);
    window.addEventListener('startRecordingVideo', startRecording);
    window.addEventListener('stopRecordingVideo', stopRecording);
    if (navigator.mediaDevices)
        navigator.mediaDevices.addEventListener('devicechange', () => {
            if (!cameraTrack || cameraTrack.readyState === 'ended')
                openCamera();
        });

    async function start() {
        let config;
        try {
            const response = await fetch('config.json', {cache: 'no-store'});
            config = await response.json();
        } catch (error) {
            reportError('config: ' + describe(error));
            return;
        }
        for (const lens of config.lenses)
            lenses.set(lens.id, lens);
        window.setInterval(drawFrame, 1000 / 30);
        await openCamera();
        drawFrame();
        if (clientId)
            connectSignaling(config.signaling, config.iceServers || []);
        else
            reportError('no len_id in the page address: not streaming');
        post('getAllLensesHandler', JSON.stringify(config.lenses.map(lens => lens.description)));
    }

    start();
})();
